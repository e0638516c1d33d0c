#pragma once

// Kept so that code written before the engine took sub-folders still builds.
#include "engine/stages/StageLiveState.h"

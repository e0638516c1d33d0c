/*
 * Points both logo namespaces at the same embedded PNG array and its byte count, so the two names
 * share one image.
 */
#include "assets/LogoData.h"

#include "OrvaneBinaryData.h"

namespace OrvaneLogoData
{
const char* const pngData = OrvaneBinaryData::orvane_logo_png;
const int pngDataSize = OrvaneBinaryData::orvane_logo_pngSize;
} // namespace OrvaneLogoData

namespace KavrinCoreLogoData
{
const char* const pngData = OrvaneBinaryData::orvane_logo_png;
const int pngDataSize = OrvaneBinaryData::orvane_logo_pngSize;
} // namespace KavrinCoreLogoData

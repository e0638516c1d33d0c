#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "BenchSummary.h"
#include "EngineLoads.h"
#include "engine/common/VectorDispatch.h"

#include <cstring>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // --narrow-lanes: time the engine as a processor without 256-bit lanes runs it;
    // --wide-lanes: as one with 256-bit lanes but without 512-bit ones.
    for (int i = 1; i < argc; ++i)
    {
        const bool narrow = std::strcmp (argv[i], "--narrow-lanes") == 0;
        const bool wide = std::strcmp (argv[i], "--wide-lanes") == 0;
        if (! narrow && ! wide)
            continue;
        VectorDispatch::setWideLanesAllowed (! narrow);
        VectorDispatch::setWidestLanesAllowed (false);
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        break;
    }

    registerEngineLoadBenchmarks();
    ::benchmark::Initialize (&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    BenchSummary summary;
    ::benchmark::RunSpecifiedBenchmarks (&summary);
    ::benchmark::Shutdown();
    return 0;
}

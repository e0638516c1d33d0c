#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "BenchSummary.h"
#include "engine/common/VectorDispatch.h"

#include <cstring>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // --narrow-lanes: time the engine as a processor without 256-bit lanes runs it.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp (argv[i], "--narrow-lanes") == 0)
        {
            VectorDispatch::setWideLanesAllowed (false);
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }

    ::benchmark::Initialize (&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    BenchSummary summary;
    ::benchmark::RunSpecifiedBenchmarks (&summary);
    ::benchmark::Shutdown();
    return 0;
}

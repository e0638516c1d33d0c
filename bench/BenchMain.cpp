#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "BenchSummary.h"

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ::benchmark::Initialize (&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    BenchSummary summary;
    ::benchmark::RunSpecifiedBenchmarks (&summary);
    ::benchmark::Shutdown();
    return 0;
}

#include <benchmark/benchmark.h>

#include "engine/PluginProcessor.h"
#include "ui/look/OrvaneLookAndFeel.h"
#include "ui/stages/StageStripComponent.h"

// The stage strip's 33 ms tick runs on the message thread the host's own
// interface shares: a tick in which nothing changed, one in which Focus moves
// (every card's tooltip rebuilt), and one picture of the strip at its default size.
namespace
{
struct StripRig
{
    TheOrvaneAudioProcessor processor;
    OrvaneLookAndFeel lookAndFeel;
    StageStripComponent strip { processor.apvts };

    StripRig()
    {
        strip.setLookAndFeel (&lookAndFeel);
        strip.setBounds (0, 0, 1264, 46);
    }

    ~StripRig() { strip.setLookAndFeel (nullptr); }
};

void BM_StageStripTickUnchanged (benchmark::State& state)
{
    StripRig rig;
    for (auto _ : state)
        rig.strip.tick();
}
BENCHMARK (BM_StageStripTickUnchanged);

void BM_StageStripTickFocusMoving (benchmark::State& state)
{
    StripRig rig;
    auto* focus = rig.processor.apvts.getRawParameterValue ("focusHz");
    float hz = 400.0f;
    for (auto _ : state)
    {
        hz = hz < 4000.0f ? hz * 1.01f : 400.0f;
        focus->store (hz);
        rig.strip.tick();
    }
}
BENCHMARK (BM_StageStripTickFocusMoving);

void BM_StageStripPaint (benchmark::State& state)
{
    StripRig rig;
    juce::Image image (juce::Image::ARGB, 1264, 46, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        rig.strip.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (600, 20));
    }
}
BENCHMARK (BM_StageStripPaint);
} // namespace

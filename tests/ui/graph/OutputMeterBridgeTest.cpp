#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/graph/OutputMeterBridge.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/PluginEditor.h"

#include <cmath>
#include <limits>

using namespace EditorTest;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

juce::Colour over (juce::Colour below, juce::Colour c, float alpha) { return below.overlaidWith (c.withAlpha (alpha)); }

// A meter at its editor size whose clock moves only when a test ticks it, 33 ms a tick.
struct Meter : ProcessorFixture
{
    std::unique_ptr<OutputMeterBridge> meter;
    double nowMs = 1000.0;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        meter = std::make_unique<OutputMeterBridge> (*processor);
        meter->clockMs = [this] { return nowMs; };
        meter->setSize (18, 290);
    }

    void TearDown() override
    {
        meter.reset();
        ProcessorFixture::TearDown();
    }

    // Peaks the audio thread left since the last tick, then one tick 33 ms later.
    void step (float left, float right = 0.0f, bool ceiling = false)
    {
        ProcessorProbe (*processor).outputPeakLevels[0] = left;
        ProcessorProbe (*processor).outputPeakLevels[1] = right;
        ProcessorProbe (*processor).safetyCeilingLatch = ceiling;
        nowMs += OutputMeterBridge::kTimerMs;
        tick (*meter);
    }

    const OutputMeterBridge::MeterChannelState& left() const { return meter->channels[0]; }
};
} // namespace

TEST_F (Meter, PeaksShowAtOnceAndFallAtTheirPace)
{
    EXPECT_EQ (left().levelDb, -60.0f);
    EXPECT_EQ (left().holdDb, -60.0f);

    step (0.5f, 0.25f);
    EXPECT_NEAR (left().levelDb, -6.0206f, 1e-3);
    EXPECT_NEAR (left().holdDb, -6.0206f, 1e-3);
    EXPECT_NEAR (meter->channels[1].levelDb, -12.0412f, 1e-3);
    // Each peak is taken once: the accumulators start again from 0.
    EXPECT_EQ (ProcessorProbe (*processor).outputPeakLevels[0].load(), 0.0f);
    EXPECT_EQ (ProcessorProbe (*processor).outputPeakLevels[1].load(), 0.0f);

    // From 0 dB the level needs 75 ticks to reach -60 dB (to within the rounding of 75
    // steps of 0.8 dB). The hold stays for 1.2 s, then falls at half the level's speed
    // and never below it.
    step (1.0f);
    const double heldSince = nowMs;
    float lastHold = 0.0f;
    for (int ticks = 1; ticks <= 75; ++ticks)
    {
        step (0.0f);
        EXPECT_NEAR (left().levelDb, -0.8f * (float) ticks, 1e-3) << ticks;
        EXPECT_GE (left().holdDb, left().levelDb);
        if (nowMs - heldSince <= 1200.0)
            EXPECT_EQ (left().holdDb, 0.0f) << ticks;
        else
            EXPECT_NEAR (left().holdDb, lastHold - 0.4f, 1e-4) << ticks;
        lastHold = left().holdDb;
    }
    EXPECT_LT (OutputMeterBridge::fractionOf (left().levelDb), 1.0e-6f);
    EXPECT_NEAR (left().holdDb, -0.4f * (75 - 36), 1e-3);
    for (int ticks = 0; ticks < 120; ++ticks)
        step (0.0f);
    EXPECT_EQ (left().levelDb, -60.0f);
    EXPECT_EQ (left().holdDb, -60.0f);

    // A new high lifts the hold and restarts its wait; a lower reading does neither.
    step (0.1f);
    EXPECT_NEAR (left().holdDb, -20.0f, 1e-3);
    step (0.05f);
    EXPECT_NEAR (left().holdDb, -20.0f, 1e-3);
    EXPECT_NEAR (left().levelDb, -20.8f, 1e-3);
}

TEST_F (Meter, ReadingsOfEveryKindAndTheClipStrip)
{
    struct Case
    {
        float peak;
        bool ceiling;
        float reading;
        bool lights;
    };
    const Case cases[] = {
        { 0.0f, false, -60.0f, false },      { -0.5f, false, -60.0f, false },   { kNaN, false, -60.0f, false },
        { kInfinity, false, -60.0f, false }, { 1.0e-9f, false, -60.0f, false }, { 0.999f, false, -0.0087f, false },
        { 1.0f, false, 0.0f, true },         { 2.0f, false, 0.0f, true },       { 0.5f, true, -6.0206f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "peak " << c.peak << (c.ceiling ? " with the ceiling latch" : ""));
        meter->channels = {};
        meter->lastClipMs = 0.0;
        step (c.peak, 0.0f, c.ceiling);
        EXPECT_NEAR (left().levelDb, c.reading, 1e-3);
        EXPECT_EQ (meter->lastClipMs == nowMs, c.lights);
        EXPECT_FALSE (ProcessorProbe (*processor).safetyCeilingLatch.load());
    }

    // The strip shows at 60 % for 650 ms after the last event, then fades out over 450 ms;
    // a new event starts it again.
    const double lit = meter->lastClipMs;
    EXPECT_FLOAT_EQ (meter->clipOpacityAt (lit + 650.0), 0.6f);
    EXPECT_NEAR (meter->clipOpacityAt (lit + 650.0 + 225.0), 0.3f, 1e-6);
    EXPECT_EQ (meter->clipOpacityAt (lit + 1100.0), 0.0f);
    nowMs = lit + 1000.0;
    step (0.0f, 0.0f, true);
    EXPECT_FLOAT_EQ (meter->clipOpacityAt (nowMs + 600.0), 0.6f);
}

// At the editor's size the bars run from y 2 to 278, the left at x 3, the right at x 10;
// a level fills its share of that from the bottom, the hold is a line, the strip lies
// across the tops.
TEST_F (Meter, PaintShowsLevelsHoldsAndTheStripWhereTheyBelong)
{
    const auto geometry = meter->getBarGeometry();
    EXPECT_EQ (geometry.top, 2.0f);
    EXPECT_EQ (geometry.height, 276.0f);
    EXPECT_EQ (geometry.leftX, 3.0f);
    EXPECT_EQ (geometry.rightX, 10.0f);

    // Silence: empty tracks, both hold lines at the bottom, no strip.
    tick (*meter);
    juce::Image silent;
    writeScreenshot (*meter, "output-meter-silent", &silent);
    const auto track = over (OrvanePalette::panel, OrvanePalette::background, 0x8c / 255.0f);
    EXPECT_TRUE (coloursNear (silent.getPixelAt (5, 150), track));
    EXPECT_TRUE (coloursNear (silent.getPixelAt (5, 2), track));

    // Left at -30 dB (half the bar: top at y 140), right at -6 dB (top at 250 px up, y 28),
    // the left hold at -10 dB (y 48), the strip lit.
    step (std::pow (10.0f, -30.0f / 20.0f), 0.5f, true);
    meter->channels[0].holdDb = -10.0f;
    juce::Image playing;
    writeScreenshot (*meter, "output-meter-playing", &playing);
    const auto isBar = [&playing] (int x, int y) { return playing.getPixelAt (x, y).getBlue() > 120; };
    EXPECT_TRUE (isBar (5, 142));
    EXPECT_TRUE (isBar (5, 276));
    EXPECT_TRUE (coloursNear (playing.getPixelAt (5, 138), track));
    EXPECT_TRUE (isBar (12, 30));
    EXPECT_TRUE (coloursNear (playing.getPixelAt (12, 25), track));
    // The hold line, half a pixel either side of y 48.
    EXPECT_GT (playing.getPixelAt (5, 47).getBrightness(), 0.3f);
    EXPECT_GT (playing.getPixelAt (5, 48).getBrightness(), 0.3f);
    EXPECT_TRUE (coloursNear (playing.getPixelAt (5, 45), track));
    // The gradient runs over the whole bar: darker at the bottom than at the top.
    EXPECT_LT (playing.getPixelAt (12, 270).getBrightness(), playing.getPixelAt (12, 32).getBrightness());
    // The strip at 60 % over the tops of both tracks.
    EXPECT_TRUE (coloursNear (playing.getPixelAt (5, 2), over (track, OrvanePalette::brandPink, 0.6f), 3));
    EXPECT_TRUE (coloursNear (playing.getPixelAt (12, 2), over (track, OrvanePalette::brandPink, 0.6f), 3));

    // Once it has faded the strip is gone.
    nowMs += 1200.0;
    EXPECT_TRUE (coloursNear (snapshot (*meter).getPixelAt (5, 2), track));
}

TEST_F (Meter, MonoOutputShowsOneBarAndLeavesTheRightPeakAlone)
{
    meter.reset();
    processor->releaseResources();
    auto layout = processor->getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor->setBusesLayout (layout));
    processor->prepareToPlay (kSampleRate, kBlockSize);
    meter = std::make_unique<OutputMeterBridge> (*processor);
    meter->clockMs = [this] { return nowMs; };
    meter->setSize (18, 290);

    step (0.5f, 0.9f);
    EXPECT_TRUE (meter->isMono);
    EXPECT_FALSE (meter->channels[1].active);
    EXPECT_EQ (meter->channels[1].levelDb, -60.0f);
    EXPECT_FLOAT_EQ (ProcessorProbe (*processor).outputPeakLevels[1].load(), 0.9f);

    juce::Image mono;
    writeScreenshot (*meter, "output-meter-mono", &mono);
    const auto track = over (OrvanePalette::panel, OrvanePalette::background, 0x8c / 255.0f);
    EXPECT_GT (mono.getPixelAt (5, 200).getBlue(), 120);
    EXPECT_TRUE (coloursNear (mono.getPixelAt (12, 200), track));
}

TEST_F (Meter, TheEditorPlacesTheMeterBesideTheGraph)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    auto& orvane = dynamic_cast<TheOrvaneAudioProcessorEditor&> (*editor);
    EXPECT_EQ (orvane.outputMeter.getBounds(), juce::Rectangle<int> (1254, 68, 18, 290));
    EXPECT_TRUE (orvane.outputMeter.isVisible());
    // Drawn just above the graph, below every other panel.
    EXPECT_EQ (orvane.getIndexOfChildComponent (&orvane.outputMeter),
               orvane.getIndexOfChildComponent (&orvane.responseGraph) + 1);
}

// A tick repaints while a bar, a hold or the strip moves, and not once the meter is at rest.
TEST_F (Meter, RepaintsOnlyWhileSomethingMoves)
{
    const auto repaintsOver = [this] (int ticks, float peak)
    {
        const int before = meter->tickRepaints;
        for (int i = 0; i < ticks; ++i)
            step (peak);
        return meter->tickRepaints - before;
    };
    EXPECT_EQ (repaintsOver (1, 0.0f), 1) << "the first tick draws the meter";
    EXPECT_EQ (repaintsOver (10, 0.0f), 0) << "silence at rest";
    EXPECT_EQ (repaintsOver (3, 0.5f), 1) << "a steady peak draws once";
    // The level falls to the floor in about 68 ticks, the hold waits 1.2 s and falls
    // after it: every tick until both rest draws, none after.
    const int falling = repaintsOver (200, 0.0f);
    EXPECT_GT (falling, 60);
    EXPECT_LT (falling, 200);
    EXPECT_EQ (repaintsOver (5, 0.0f), 0);
    EXPECT_EQ (left().holdDb, OutputMeterBridge::kFloorDb);

    // The clip strip lit by the ceiling alone (the level stays at the floor) draws when it
    // lights and at each step of its fade, then rests.
    const int before = meter->tickRepaints;
    step (0.0f, 0.0f, true);
    EXPECT_EQ (meter->tickRepaints, before + 1);
    const int fading = repaintsOver (60, 0.0f);
    EXPECT_GE (fading, 13);
    EXPECT_LE (fading, 15);
    EXPECT_EQ (meter->clipOpacityAt (nowMs), 0.0f);
    EXPECT_EQ (repaintsOver (5, 0.0f), 0);
}

// A tick repaints only the rows a level, a hold line or the clip strip moved through: a
// picture kept by those repaints, as a window keeps it, is the full paint at every step,
// at the editor's default and largest heights, through rises, falls, holds, clips and
// the strip's fade.
TEST_F (Meter, PictureKeptByItsRowRepaintsIsTheFullPaint)
{
    for (const int height : { 290, 818 })
    {
        SCOPED_TRACE (height);
        meter->setSize (18, height);
        const auto fullPaint = [this]
        {
            juce::Image image (juce::Image::ARGB, meter->getWidth(), meter->getHeight(), true,
                               juce::SoftwareImageType());
            juce::Graphics g (image);
            meter->paintEntireComponent (g, false);
            return image;
        };
        step (0.0f);
        auto screen = fullPaint();
        juce::Random random (height);
        int partial = 0;
        for (int i = 0; i < 300; ++i)
        {
            const auto loud = random.nextInt (5) == 0;
            const auto before = meter->tickRepaints;
            step (loud ? random.nextFloat() * 1.1f : 0.0f, loud ? random.nextFloat() : 0.0f, random.nextInt (40) == 0);
            if (meter->tickRepaints == before)
                continue;
            const auto& area = meter->lastTickRepaintArea;
            partial += area.getBounds() != meter->getLocalBounds() ? 1 : 0;
            // A window clears what it paints again: the meter's panel is see-through at
            // its rounded corners.
            for (const auto& r : area)
                screen.clear (r);
            juce::Graphics g (screen);
            g.reduceClipRegion (area);
            meter->paintEntireComponent (g, false);

            const auto full = fullPaint();
            int differing = 0;
            for (int y = 0; y < full.getHeight(); ++y)
                for (int x = 0; x < full.getWidth(); ++x)
                    differing += screen.getPixelAt (x, y) != full.getPixelAt (x, y) ? 1 : 0;
            ASSERT_EQ (differing, 0) << "step " << i << ", repainted " << area.getBounds().toString();
        }
        EXPECT_GT (partial, 50);
    }
}

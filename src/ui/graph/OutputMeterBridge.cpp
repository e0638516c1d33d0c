#include "ui/graph/OutputMeterBridge.h"

#include "engine/PluginProcessor.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

#include <algorithm>
#include <cmath>

namespace
{
// The bar's gradient from the accent: darker at the bottom, lighter at the top.
const juce::Colour kGradientLow = OrvanePalette::accent.darker (0.55f);
const juce::Colour kGradientMid = OrvanePalette::accent;
const juce::Colour kGradientHigh = OrvanePalette::accent.brighter (0.65f);

constexpr float kBarWidth = 5.0f;
constexpr float kBarSpacing = 7.0f;
constexpr float kColumnWidth = 12.0f;
constexpr float kBarTop = 2.0f;
} // namespace

OutputMeterBridge::OutputMeterBridge (TheOrvaneAudioProcessor& processor)
    : clockMs ([] { return juce::Time::getMillisecondCounterHiRes(); })
    , processorRef (processor)
{
}

OutputMeterBridge::~OutputMeterBridge() = default;

void OutputMeterBridge::resized() {}

void OutputMeterBridge::dropPendingReadings()
{
    for (int c = 0; c < 2; ++c)
        processorRef.takeOutputPeak (c);
    processorRef.takeSafetyCeilingLatch();
}

void OutputMeterBridge::clearShownLevels()
{
    for (auto& channel : channels)
    {
        channel.levelDb = kFloorDb;
        channel.holdDb = kFloorDb;
        channel.holdSinceMs = 0.0;
    }
    lastClipMs = 0.0;
}

void OutputMeterBridge::tick()
{
    const double now = clockMs();
    isMono = processorRef.getTotalNumOutputChannels() < 2;
    channels[0].active = true;
    channels[1].active = ! isMono;

    bool clipped = false;
    for (size_t c = 0; c < channels.size(); ++c)
    {
        auto& channel = channels[c];
        float reading = kFloorDb;
        // A mono output's right accumulator is left alone: nothing feeds it.
        if (channel.active)
        {
            const float peak = processorRef.takeOutputPeak (c);
            if (std::isfinite (peak) && peak > 0.0f)
                reading = std::max (20.0f * std::log10 (peak), kFloorDb);
        }
        reading = std::clamp (reading, kFloorDb, 0.0f);

        // Instant rise, steady fall.
        channel.levelDb = std::max (channel.levelDb - kLevelFallDb, reading);

        // The hold follows every new high at once, waits, then falls at half the level's
        // speed, never below the level.
        if (reading >= channel.holdDb)
        {
            channel.holdDb = reading;
            channel.holdSinceMs = now;
        }
        else if (now - channel.holdSinceMs > kHoldMs)
        {
            channel.holdDb = std::max (channel.holdDb - kHoldFallDb, channel.levelDb);
        }

        clipped = clipped || (channel.active && reading >= 0.0f);
    }

    const bool ceilingActed = processorRef.takeSafetyCeilingLatch();
    if (ceilingActed || clipped)
        lastClipMs = now;

    // At rest (silence, the hold fallen, the strip out) the bars stay as drawn.
    const Drawn drawn { channels[0].levelDb, channels[0].holdDb,  channels[1].levelDb,
                        channels[1].holdDb,  clipOpacityAt (now), isMono };
    if (drawn != lastDrawn)
    {
        repaintChangedRows (lastDrawn, drawn);
        lastDrawn = drawn;
        ++tickRepaints;
    }
}

void OutputMeterBridge::repaintChangedRows (const Drawn& before, const Drawn& after)
{
    // Nothing drawn yet, or a bar appeared or went: all of it.
    lastTickRepaintArea.clear();
    const Drawn never;
    if (! (before != never) || before.mono != after.mono)
    {
        lastTickRepaintArea.add (getLocalBounds());
        repaint();
        return;
    }
    // Otherwise only the rows between a bar's old and new top, its old and new hold line
    // and the clip strip change (the bar's gradient spans the whole bar, so a row's colour
    // does not depend on the level), with two pixels of edge smoothing around each.
    const auto bars = getBarGeometry();
    const float bottom = bars.top + bars.height;
    const auto rowOf = [&] (float levelDb) { return bottom - fractionOf (levelDb) * bars.height; };
    const auto repaintRows = [this] (float y1, float y2)
    {
        const auto top = (int) std::floor (std::min (y1, y2)) - 2;
        const auto bottomRow = (int) std::ceil (std::max (y1, y2)) + 2;
        // Whole rows: a repaint area whose side crossed the panel's border would smooth
        // the border there unlike a full paint.
        const juce::Rectangle<int> rows (0, top, getWidth(), bottomRow - top);
        lastTickRepaintArea.add (rows);
        repaint (rows);
    };
    const float levels[2][2] = { { before.level0, after.level0 }, { before.level1, after.level1 } };
    const float holds[2][2] = { { before.hold0, after.hold0 }, { before.hold1, after.hold1 } };
    for (int c = 0; c < 2; ++c)
    {
        if (levels[c][0] != levels[c][1])
            repaintRows (rowOf (levels[c][0]), rowOf (levels[c][1]));
        if (holds[c][0] != holds[c][1])
        {
            repaintRows (rowOf (holds[c][0]), rowOf (holds[c][0]));
            repaintRows (rowOf (holds[c][1]), rowOf (holds[c][1]));
        }
    }
    if (before.clipOpacity != after.clipOpacity)
        repaintRows (bars.top, bars.top + 1.5f);
}

bool OutputMeterBridge::Drawn::operator!= (const Drawn& o) const noexcept
{
    return level0 != o.level0 || hold0 != o.hold0 || level1 != o.level1 || hold1 != o.hold1
           || clipOpacity != o.clipOpacity || mono != o.mono;
}

float OutputMeterBridge::fractionOf (float levelDb) noexcept
{
    if (! (levelDb >= kFloorDb))
        return 0.0f;
    return (std::min (levelDb, 0.0f) - kFloorDb) / -kFloorDb;
}

OutputMeterBridge::BarGeometry OutputMeterBridge::getBarGeometry() const noexcept
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float innerWidth = w - 6.0f;
    const float innerHeight = h - 4.0f > 0.0f ? h - 4.0f : 0.0f;
    const float labelHeight = std::min (innerHeight, 9.0f);
    const float rest = innerHeight - labelHeight;
    const float barHeight = rest - std::min (rest, 1.0f);
    // A 12 px column centred in the component, not rounded to whole pixels.
    const float left = innerWidth > 0.0f ? std::max ((innerWidth - kColumnWidth) / 2.0f, 0.0f) + 3.0f : 3.0f;
    return { kBarTop, barHeight, left, left + kBarSpacing };
}

float OutputMeterBridge::clipOpacityAt (double nowMs) const noexcept
{
    if (lastClipMs <= 0.0)
        return 0.0f;
    const double elapsed = nowMs - lastClipMs;
    if (elapsed <= kClipShowMs)
        return 0.6f;
    const double fading = elapsed - kClipShowMs;
    if (fading >= kClipFadeMs)
        return 0.0f;
    return std::max (0.0f, (float) (1.0 - fading / kClipFadeMs) * 0.6f);
}

void OutputMeterBridge::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.setColour (OrvanePalette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (OrvanePalette::border.withAlpha ((juce::uint8) 0x66));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 6.0f, 1.0f);

    const auto bars = getBarGeometry();
    const float bottom = bars.top + bars.height;
    const float innerHeight = h - 4.0f > 0.0f ? h - 4.0f : 0.0f;
    const float labelHeight = std::min (innerHeight, 9.0f);
    static const juce::Font labelFont = KavrinTypography::Fonts::get().regular (9.5f);

    for (size_t c = 0; c < channels.size(); ++c)
    {
        const auto& channel = channels[c];
        const float x = c == 0 ? bars.leftX : bars.rightX;
        const juce::Rectangle<float> track (x, bars.top, kBarWidth, bars.height);
        g.setColour (OrvanePalette::background.withAlpha ((juce::uint8) 0x8c));
        g.fillRect (track);

        if (! channel.active)
        {
            g.setColour (OrvanePalette::border.withAlpha ((juce::uint8) 0x40));
            g.drawRect (track, 1.0f);
            continue;
        }

        // The gradient spans the whole bar: a height has one colour whatever the level.
        const float top = bottom - fractionOf (channel.levelDb) * bars.height;
        juce::ColourGradient gradient (kGradientLow, x, bottom, kGradientHigh, x, bars.top, false);
        gradient.addColour (0.5, kGradientMid);
        g.setGradientFill (gradient);
        g.fillRect (juce::Rectangle<float> (x, top, kBarWidth, std::max (bottom - top, 0.0f)));

        const float holdY = bottom - fractionOf (channel.holdDb) * bars.height;
        g.setColour (OrvanePalette::textPrimary.withAlpha ((juce::uint8) 0xcc));
        g.fillRect (juce::Rectangle<float> (x, holdY - 0.5f, kBarWidth, 1.0f));

        g.setColour (OrvanePalette::textDim.withAlpha ((juce::uint8) 0xd9));
        g.setFont (labelFont);
        g.drawText (isMono ? "M" : (c == 0 ? "L" : "R"),
                    juce::Rectangle<float> (x - 1.0f, innerHeight + 2.0f - labelHeight, 7.0f, labelHeight),
                    juce::Justification::centred, true);
    }

    const float opacity = clipOpacityAt (clockMs());
    if (opacity > 0.0f)
    {
        g.setColour (OrvanePalette::brandPink.withAlpha (opacity));
        g.fillRect (juce::Rectangle<float> (bars.leftX, bars.top, kColumnWidth, 1.5f));
    }
}

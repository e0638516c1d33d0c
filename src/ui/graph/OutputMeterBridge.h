#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include "ui/look/TickedPanel.h"

class TheOrvaneAudioProcessor;

// The narrow peak meter beside the response graph: the output level of the left and
// right channel (one bar on a mono output) from -60 dB to 0 dB, a peak-hold line per
// channel, and a strip across the tops that lights when a channel reached 0 dBFS or
// the output safety ceiling acted.
//
// Every 33 ms it takes the peaks and the ceiling latch the audio thread raised since the
// last tick, each with an atomic exchange against 0: that exchange is the whole hand-over
// between the threads, and each peak and each ceiling event counts in exactly one tick.
// Message thread only.
class OutputMeterBridge : public juce::Component, public TickedPanel
{
public:
    static constexpr int kTimerMs = kDefaultTickPeriodMs;
    static constexpr float kFloorDb = -60.0f;
    // Per tick: the level falls 0.8 dB (about 24 dB a second), the hold after 1.2 s
    // falls 0.4 dB; the clip strip stays 650 ms and then fades over 450 ms.
    static constexpr float kLevelFallDb = 0.8f;
    static constexpr float kHoldFallDb = 0.4f;
    static constexpr double kHoldMs = 1200.0;
    static constexpr double kClipShowMs = 650.0;
    static constexpr double kClipFadeMs = 450.0;

    explicit OutputMeterBridge (TheOrvaneAudioProcessor& processor);
    ~OutputMeterBridge() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void tick() override;

    // While the ticks are paused (the window cannot be seen), the peaks and the ceiling
    // latch are still taken at the tick's rate, and dropped: the first tick after the
    // pause then shows what plays now, not the highest peak of the whole pause.
    void dropPendingReadings();
    // The level, the hold and the clip strip back at rest, for the end of such a pause:
    // what they showed is as old as the pause.
    void clearShownLevels();

    // The clock the meter reads, in milliseconds (the framework's high-resolution
    // counter); the hold and the clip strip are timed on it. Tests step it instead.
    std::function<double()> clockMs;

    struct MeterChannelState
    {
        float levelDb = kFloorDb;
        float holdDb = kFloorDb;
        double holdSinceMs = 0.0;
        bool active = true;
    };

    TheOrvaneAudioProcessor& processorRef;
    std::array<MeterChannelState, 2> channels;
    bool isMono = false;
    // When the strip was last lit on the clock (0 = never).
    double lastClipMs = 0.0;

    // What the last repainting tick saw; a tick that sees the same leaves the picture.
    struct Drawn
    {
        float level0 = 1.0f, hold0 = 1.0f, level1 = 1.0f, hold1 = 1.0f, clipOpacity = -1.0f;
        bool mono = false;
        bool operator!= (const Drawn& other) const noexcept;
    };
    Drawn lastDrawn;
    // How many ticks asked for a repaint.
    int tickRepaints = 0;
    // Repaints what differs between two ticks' pictures: the rows a level, a hold line or
    // the clip strip moved through (everything the first time and when a bar comes or goes).
    void repaintChangedRows (const Drawn& before, const Drawn& after);
    // What the last repainting tick asked to be painted again.
    juce::RectangleList<int> lastTickRepaintArea;

    // The bars' geometry at the current size: the top of both bars, their height, and
    // the left edges of the left and the right bar (the right one 7 px further).
    struct BarGeometry
    {
        float top, height, leftX, rightX;
    };
    BarGeometry getBarGeometry() const noexcept;
    // The fraction of a bar a level fills (0 at -60 dB and below, 1 at 0 dB and above).
    static float fractionOf (float levelDb) noexcept;
    // The strip's opacity at this time: 0.6 for 650 ms after the last event, then fading.
    float clipOpacityAt (double nowMs) const noexcept;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMeterBridge)
};

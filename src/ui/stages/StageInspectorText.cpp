#include "ui/stages/StageInspectorText.h"

#include "params/OrvaneParameterLayout.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

#include <array>
#include <cmath>

namespace StageInspectorText
{
namespace
{
// Nearest integer, halves away from zero.
long rounded (double x) { return std::lround (x); }

juce::String fixed (double x, int decimals) { return juce::String (x, decimals); }
} // namespace

//==============================================================================
// Value texts

juce::String formatSignedPercent (double x) { return (x >= 0.0 ? "+" : "") + juce::String (rounded (100.0 * x)) + "%"; }

juce::String formatHzOrKHz (double x)
{
    // To the nearest thousandth of a hertz first: a parameter's normalised round
    // trip leaves 1000 Hz (the default Focus among them) a few millionths short,
    // and that is 1.00 kHz, not 1000.0 Hz.
    x = std::round (x * 1000.0) / 1000.0;
    if (x < 1000.0)
        return fixed (x, x < 10.0 ? 2 : 1) + " Hz";
    return fixed (x / 1000.0, 2) + " kHz";
}

juce::String formatDrive (double x) { return fixed (x, 2) + "x"; }

// Two decimals below 10, one below 100, whole numbers above.
static juce::String formatScaled (double x)
{
    if (x < 10.0)
        return fixed (x, 2);
    if (x < 100.0)
        return fixed (x, 1);
    return juce::String (rounded (x));
}

juce::String formatOctave (double x) { return (x >= 0.0 ? "+" : "") + fixed (x, 2) + " oct"; }
juce::String formatResonance (double x) { return formatScaled (x); }
juce::String formatDb (double x) { return (x >= 0.0 ? "+" : "") + fixed (x, 1) + " dB"; }
juce::String formatPercent (double x) { return juce::String (rounded (100.0 * x)) + "%"; }

//==============================================================================
// Names and texts

const juce::String& fullTypeNameFor (OrvaneBand::FilterType type)
{
    static const auto names = []
    {
        std::array<juce::String, (size_t) OrvaneParameters::kNumFilterModes> upper;
        for (size_t i = 0; i < upper.size(); ++i)
            upper[i] = filterModeLabels()[(int) i].toUpperCase();
        return upper;
    }();
    return names[(size_t) juce::jlimit (0, OrvaneParameters::kNumFilterModes - 1, (int) type)];
}

//==============================================================================
// Control styling and wiring

void setupCompactCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (KavrinTypography::Fonts::get().medium (9.0f));
    label.setColour (juce::Label::textColourId, OrvanePalette::controlTitleColour);
}
} // namespace StageInspectorText

#pragma once

#include "engine/stages/OrvaneBand.h"
#include "ui/look/ControlLabels.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The stage inspector's value texts for the parameters whose host text is a plain
// number (the others show the parameter layout's own texts), names and label styles.
namespace StageInspectorText
{
using Formatter = juce::String (*) (double);

juce::String formatSignedPercent (double x);
juce::String formatHzOrKHz (double x);
juce::String formatDrive (double x);
juce::String formatOctave (double x);
juce::String formatResonance (double x);
juce::String formatDb (double x);
juce::String formatPercent (double x);

// The filter type's name as the header shows it: the parameter's choice name in capitals.
const juce::String& fullTypeNameFor (OrvaneBand::FilterType type);

// Texts the pass assigns again and again, made once so that a steady pass
// copies a reference instead of building a string.
struct Texts
{
    const juce::String resonance { "Resonance" }, width { "Width" };
    const juce::String modRate { "Mod Rate" }, m2Rate { "M2 Rate" };
    const juce::String modDepth { "Mod Depth" }, m2Depth { "M2 Depth" };
    const juce::String target { "TARGET" }, m2Target { "M2 TARGET" };

    const juce::String resonanceTip { "Controls the resonance or sharpness of this stage's filter response." };
    const juce::String formantWidthTip { "Controls the shared width of all three formant resonances; higher values "
                                         "make the vowel peaks narrower and more distinct." };
    const juce::String gainTip { "Boosts or cuts this stage's filter response." };
    const juce::String gainUnusedTip { "Gain is not used by this filter type." };
    const juce::String targetTip { "Selects what this Motion layer's source signal modulates." };
    const juce::String targetSuspendedTip {
        "Motion 1 Rate modulation is suspended while Motion 1 Tempo Sync is enabled."
    };
    const juce::String phaseTip { "Offsets this stage's position within the selected Motion layer's cycle." };
    const juce::String phaseUnusedTip { "Phase Offset has no effect on Sample & Hold or Smooth Random -- their "
                                        "timing depends only on elapsed cycles, not phase position." };
    const juce::String stageAmountTip {
        "Sets this stage's signed movement amount for the selected target, from -100% to +100%."
    };
    const juce::String stageFrequencyTip { "Sets this stage's maximum absolute frequency swing, up to 4000 Hz." };
    const juce::String globalAmountTip { "Sets the shared signed movement amount, from -100% to +100%, applied "
                                         "according to each enabled stage's target." };
    const juce::String globalFrequencyTip {
        "Sets the shared maximum absolute frequency swing, up to 4000 Hz, for enabled stages targeting Frequency."
    };
    const juce::String syncTip { "Synchronizes this Motion layer's cycle rate to the host tempo." };
    const juce::String m2Tip { "Enable or disable Motion 2" };
    const juce::String stageScopeTip { "Each stage uses its own independent modulation generator." };
    const juce::String globalScopeTip { "All stages use one shared, phase-locked modulation generator." };

    static const Texts& get()
    {
        static const Texts texts;
        return texts;
    }
};

using ControlLabels::setupFieldTitle;
using ControlLabels::setupReadout;
void setupCompactCaption (juce::Label& label, const juce::String& text);
} // namespace StageInspectorText

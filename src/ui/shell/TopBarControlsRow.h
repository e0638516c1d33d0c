#pragma once

#include "ui/shell/ABCompareControls.h"
#include "ui/shell/PresetStripComponent.h"
#include "ui/shell/UndoRedoControls.h"

class TheOrvaneAudioProcessor;

// The top bar's right-hand cluster of preset controls over the whole top bar
// area: undo/redo, the preset strip and A/B compare, right-aligned with the
// bypass slot at the right edge left free. Each control polls the processor
// with its own timer.
class TopBarControlsRow : public juce::Component
{
public:
    struct Layout
    {
        juce::Rectangle<int> bypassToggle, abCompare, presetStrip, undoRedo;
    };

    // Every control 22 high and centred; from the right edge: the bypass slot
    // (82, of which the toggle takes all but 18), a gap of 16, A/B (30), 16, the
    // strip (224), 16, undo/redo (48). Each piece is clipped to what is left.
    static Layout computeLayout (int width, int height);

    explicit TopBarControlsRow (TheOrvaneAudioProcessor& processor);

    void paint (juce::Graphics&) override;
    void resized() override;

    PresetStripComponent presetStrip;
    UndoRedoControls undoRedo;
    ABCompareControls abCompare;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBarControlsRow)
};

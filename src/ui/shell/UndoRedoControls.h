#pragma once

#include "ui/shell/KeyboardFocusRing.h"
#include "ui/look/TickedPanel.h"

#include <functional>

class TheOrvaneAudioProcessor;

// The undo and redo arrows of the top bar. They poll the processor's undo
// manager every 33 ms and are enabled only while there is something to undo or
// redo. Message thread only.
class UndoRedoControls : public juce::Component, public TickedPanel
{
public:
    // A small hand-made button drawing a turning arrow: it takes keyboard focus,
    // acts on Space or Return and on a mouse release inside it, and shows a focus
    // ring only when the focus came from the keyboard.
    class ArrowButton : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        ArrowButton();

        bool isRedo = false;
        std::function<void()> onClick;
        KeyboardFocusRing focusRing;

        // The arc and the head of the glyph at a size, mirrored for redo.
        static void createGlyph (juce::Rectangle<float> bounds, bool redo, juce::Path& arc, juce::Path& head);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void enablementChanged() override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrowButton)
    };

    explicit UndoRedoControls (TheOrvaneAudioProcessor& processor);
    ~UndoRedoControls() override;

    void resized() override;
    void tick() override;

    ArrowButton& getUndoButton() noexcept { return undoButton; }
    ArrowButton& getRedoButton() noexcept { return redoButton; }

private:
    TheOrvaneAudioProcessor& processorRef;
    ArrowButton undoButton;
    ArrowButton redoButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoRedoControls)
};

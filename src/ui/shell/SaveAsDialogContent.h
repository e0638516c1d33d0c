#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the save-as call-out box shows: a name field pre-filled by its opener,
// "Save" and "Cancel". Saving closes the box and hands the typed text, exactly as
// typed, to the save callback; an empty field closes the box and saves nothing.
//
// While the box is open the keys stay in it: the box is modal, so a control outside
// it that the focus reaches (a window restoring the control it last focused as the
// window manager activates it again, after the menu that opened the box) hands the
// keys back to the name field.
class SaveAsDialogContent : public juce::Component, private juce::FocusChangeListener
{
public:
    SaveAsDialogContent (const juce::String& initialText, std::function<void (juce::String)> saveCallback);
    ~SaveAsDialogContent() override;

    void resized() override;

    // Gives the name field the keyboard focus (its text is then all selected).
    void focusNameField();

    // The name field: its letters come from a system font where the embedded one
    // has none for them (names in any script).
    class NameField : public juce::TextEditor
    {
    public:
        void insertTextAtCaret (const juce::String& textToInsert) override;
        // Sets the text and the font that shows all of it.
        void showName (const juce::String& text);

    private:
        void useFontFor (const juce::String& text);
    };

    juce::Label& getLabel() noexcept { return label; }
    juce::TextEditor& getNameField() noexcept { return nameField; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

private:
    void globalFocusChanged (juce::Component* focused) override;
    void triggerSave();
    void dismissEnclosingBox();

    juce::Label label;
    NameField nameField;
    juce::TextButton saveButton { "Save" };
    juce::TextButton cancelButton { "Cancel" };
    std::function<void (juce::String)> onSave;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaveAsDialogContent)
};

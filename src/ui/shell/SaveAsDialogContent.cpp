/*
 * Builds and lays out the small form in which a preset name is typed, and routes its keys and
 * buttons to one of two endings. Return and "Save" go through triggerSave, which copies the text,
 * dismisses the enclosing call-out box and then runs the callback; Escape and "Cancel" only
 * dismiss. The name field picks its font from the complete text before that text goes in. A
 * desktop-wide focus listener, registered from constructor to destructor, keeps the keyboard in
 * the form.
 */
#include "ui/shell/SaveAsDialogContent.h"

#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

SaveAsDialogContent::SaveAsDialogContent (const juce::String& initialText,
                                          std::function<void (juce::String)> saveCallback)
    : onSave (std::move (saveCallback))
{
    const auto& fonts = KavrinTypography::Fonts::get();

    label.setText ("Preset Name", juce::dontSendNotification);
    label.setFont (fonts.medium (13.0f));
    label.setColour (juce::Label::textColourId, OrvanePalette::textMuted);
    addAndMakeVisible (label);

    // The colours are set before showName because a TextEditor stores the text colour with the
    // text as it is inserted; setting textColourId later would not recolour the initial name.
    nameField.setColour (juce::TextEditor::backgroundColourId, OrvanePalette::raisedSurface);
    nameField.setColour (juce::TextEditor::textColourId, OrvanePalette::textPrimary);
    nameField.setColour (juce::TextEditor::outlineColourId, OrvanePalette::border);
    nameField.setColour (juce::TextEditor::focusedOutlineColourId, OrvanePalette::accent);
    nameField.setColour (juce::TextEditor::highlightColourId, OrvanePalette::accent.withAlpha ((juce::uint8) 0x59));
    nameField.setColour (juce::TextEditor::highlightedTextColourId, OrvanePalette::textPrimary);
    nameField.setColour (juce::CaretComponent::caretColourId, OrvanePalette::accent);
    nameField.setFont (fonts.regular (15.0f));
    nameField.showName (initialText);
    nameField.setSelectAllWhenFocused (true);
    nameField.onReturnKey = [this] { triggerSave(); };
    // The field takes Escape before the box would: it cancels as the box's own Escape does.
    nameField.onEscapeKey = [this] { dismissEnclosingBox(); };
    addAndMakeVisible (nameField);

    saveButton.setColour (juce::TextButton::buttonColourId, OrvanePalette::accent);
    saveButton.setColour (juce::TextButton::textColourOffId, OrvanePalette::textPrimary);
    saveButton.setColour (juce::TextButton::textColourOnId, OrvanePalette::textPrimary);
    saveButton.onClick = [this] { triggerSave(); };
    addAndMakeVisible (saveButton);

    cancelButton.setColour (juce::TextButton::buttonColourId, OrvanePalette::raisedSurface);
    cancelButton.setColour (juce::TextButton::textColourOffId, OrvanePalette::textMuted);
    cancelButton.onClick = [this] { dismissEnclosingBox(); };
    addAndMakeVisible (cancelButton);

    setSize (240, 96);
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

// The desktop holds a plain pointer to this listener, so it has to be taken out before the object
// goes.
SaveAsDialogContent::~SaveAsDialogContent() { juce::Desktop::getInstance().removeFocusChangeListener (this); }

void SaveAsDialogContent::globalFocusChanged (juce::Component* focused)
{
    // Acts only on a blocked control in the same top-level window, so focus moving to another
    // window is left alone. The grab below causes a further focus change, which ends here because
    // the name field is a child.
    if (focused != nullptr && focused != this && ! isParentOf (focused) && isShowing()
        && focused->getTopLevelComponent() == getTopLevelComponent()
        && focused->isCurrentlyBlockedByAnotherModalComponent())
        nameField.grabKeyboardFocus();
}

void SaveAsDialogContent::resized()
{
    // Heights are handed out from the top, each limited to what is left, so a small box shrinks
    // rows to zero instead of giving negative sizes. At 240 x 96, h is 76: label 16, gap 4, field
    // 26, gap 8, which puts the button row at y 64 with 22 of its wanted 24.
    const auto w = juce::jmax (getWidth() - 20, 0);
    const auto h = juce::jmax (getHeight() - 20, 0);

    const auto labelHeight = juce::jmin (h, 16);
    const auto gap1 = juce::jmin (h - labelHeight, 4);
    const auto fieldHeight = juce::jmin (h - labelHeight - gap1, 26);
    const auto rest = h - labelHeight - gap1 - fieldHeight;
    const auto gap2 = juce::jmin (rest, 8);
    const auto rowY = 10 + labelHeight + gap1 + fieldHeight + gap2;
    const auto rowHeight = juce::jmin (rest - gap2, 24);

    label.setBounds (10, 10, w, labelHeight);
    nameField.setBounds (10, 10 + labelHeight + gap1, w, fieldHeight);

    const auto saveWidth = juce::jmin (w, 72);
    saveButton.setBounds (10 + w - saveWidth, rowY, saveWidth, rowHeight);

    // "Cancel" ends a gap of up to 6 before "Save" and never reaches into the left inset.
    const auto beforeSave = w - saveWidth;
    // With w at 220, beforeSave is 148 and left is 142, so "Cancel" spans 80 to 152 and "Save"
    // starts at 158.
    const auto left = beforeSave - juce::jmin (beforeSave, 6);
    const auto cancelWidth = juce::jmin (left, 72);
    cancelButton.setBounds (10 + left - cancelWidth, rowY, cancelWidth, rowHeight);
}

void SaveAsDialogContent::NameField::useFontFor (const juce::String& text)
{
    const auto& fonts = KavrinTypography::Fonts::get();
    const auto font = fonts.fontForText (fonts.regular (15.0f), text);
    // The typeface is compared first so that ordinary typing does not restyle the whole text at
    // every insertion.
    if (font.getTypefacePtr() != getFont().getTypefacePtr())
        applyFontToAllText (font);
}

void SaveAsDialogContent::NameField::insertTextAtCaret (const juce::String& textToInsert)
{
    // The text as it will be after the insertion (a selection is replaced).
    const auto highlighted = getHighlightedRegion();
    const auto all = getText();
    // With "Bass" and its middle two letters selected, typing "o" tests "Bos". The font must be
    // switched before the base class inserts, since new text takes the current font.
    useFontFor (all.substring (0, highlighted.getStart()) + textToInsert + all.substring (highlighted.getEnd()));
    juce::TextEditor::insertTextAtCaret (textToInsert);
}

void SaveAsDialogContent::NameField::showName (const juce::String& text)
{
    useFontFor (text);
    setText (text, juce::dontSendNotification);
}

void SaveAsDialogContent::focusNameField() { nameField.grabKeyboardFocus(); }

void SaveAsDialogContent::dismissEnclosingBox()
{
    // Without a call-out box among the parents this does nothing.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void SaveAsDialogContent::triggerSave()
{
    const auto text = nameField.getText();
    // The box closes after this call returns; the callback may still use it meanwhile.
    dismissEnclosingBox();
    // Blanks only are passed on: the writer names such a file "Preset".
    if (onSave && text.isNotEmpty())
        onSave (text);
}

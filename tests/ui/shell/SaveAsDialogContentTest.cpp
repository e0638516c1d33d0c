#include "support/EditorTestSupport.h"
#include "ui/shell/SaveAsDialogContent.h"

using namespace EditorTest;

TEST (SaveAsDialogContent, LayoutAtItsOwnSizeAndWhenSmall)
{
    SaveAsDialogContent content ("Init", {});
    EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 240, 96));
    EXPECT_EQ (content.getLabel().getBounds(), juce::Rectangle<int> (10, 10, 220, 16));
    EXPECT_EQ (content.getNameField().getBounds(), juce::Rectangle<int> (10, 30, 220, 26));
    EXPECT_EQ (content.getSaveButton().getBounds(), juce::Rectangle<int> (158, 64, 72, 22));
    EXPECT_EQ (content.getCancelButton().getBounds(), juce::Rectangle<int> (80, 64, 72, 22));
    EXPECT_EQ (content.getLabel().getText(), "Preset Name");
    EXPECT_EQ (content.getNameField().getText(), "Init");

    // Too small for everything: sizes shrink to zero, never below, nothing leaves the inset.
    content.setSize (90, 40);
    EXPECT_EQ (content.getNameField().getBounds(), juce::Rectangle<int> (10, 30, 70, 0));
    EXPECT_EQ (content.getSaveButton().getBounds(), juce::Rectangle<int> (10, 30, 70, 0));
    EXPECT_EQ (content.getCancelButton().getBounds(), juce::Rectangle<int> (10, 30, 0, 0));
    for (auto* child : content.getChildren())
    {
        EXPECT_GE (child->getX(), 10);
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
}

// Return or "Save" pass the text exactly as typed, blanks included; an empty
// field and "Cancel" save nothing.
TEST (SaveAsDialogContent, SavePassesTheTypedTextOnly)
{
    juce::StringArray saved;
    SaveAsDialogContent content ("My Preset", [&saved] (juce::String text) { saved.add (text); });

    // The editor hands Return on through the message loop.
    content.getNameField().setText ("  Dark: Room? ");
    EXPECT_TRUE (content.getNameField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    pumpMessages (20);
    content.getNameField().setText ("   ");
    content.getSaveButton().onClick();
    content.getNameField().setText ("");
    content.getSaveButton().onClick();
    content.getNameField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages (20);
    content.getNameField().setText ("Not this");
    content.getCancelButton().onClick();

    EXPECT_EQ (saved, juce::StringArray ("  Dark: Room? ", "   "));
}

/*
 * Tests the bubble that shows a control's value enlarged, from its placement to the moment it
 * hides. A small host component owns the bubble, and controls sit in a panel inside it; an
 * attachment on a control finds the host, presents the text and starts the hide timer. Drags keep
 * the bubble open until the release, while accepted keys flash it. Controls in one host share one
 * bubble, so the latest one used takes it over. The last test checks the setup in the real editor.
 */
#include "LookTestSupport.h"

#include "engine/PluginProcessor.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvaneMagnifiedLinearSlider.h"
#include "ui/look/OrvaneMagnifiedRotaryControl.h"
#include "ui/look/OrvanePalette.h"
#include "ui/look/OrvaneValueMagnifier.h"
#include "ui/look/OrvaneValueMagnifierAttachment.h"
#include "ui/look/OrvaneValueMagnifierHost.h"
#include "ui/look/WireMagnifier.h"

#include <cmath>

namespace
{
using LookTest::mouseEvent;

struct HostPanel : juce::Component, OrvaneValueMagnifierHost
{
    OrvaneValueMagnifier magnifier;

    HostPanel()
    {
        setSize (400, 300);
        // Added without being made visible, so the bubble stays hidden until something presents
        // it.
        addChildComponent (magnifier);
    }

    OrvaneValueMagnifier& getValueMagnifier() override { return magnifier; }
};

// Repeats the bubble's own sizing: the text width at height 26, rounded up, plus 36 px. A text
// 80.2 px wide gives 81 + 36 = 117.
int bubbleWidthFor (const juce::String& text)
{
    return (int) std::ceil (KavrinTypography::Fonts::get().medium (26.0f).getStringWidthFloat (text)) + 36;
}

constexpr int kBubbleHeight = 46;

struct Magnifier : ::testing::Test
{
    HostPanel host;
    juce::Component panel; // controls sit in a panel inside the host
    OrvaneMagnifiedRotaryControl knob;

    // The panel fills the host from (0, 0), so a position in the panel is also one in the host,
    // where the bubble is placed.
    Magnifier()
    {
        host.addAndMakeVisible (panel);
        panel.setBounds (0, 0, 400, 300);
        panel.addAndMakeVisible (knob);
        knob.setBounds (180, 150, 40, 40);
        knob.setRange (0.0, 100.0, 1.0);
        host.magnifier.toBack();
    }

    OrvaneValueMagnifier& bubble() { return host.magnifier; }
};
} // namespace

TEST_F (Magnifier, BubblePlacementStaysInsideTheParent)
{
    juce::Component target;
    panel.addAndMakeVisible (target);

    struct Case
    {
        const char* where;
        juce::Rectangle<int> target;
        juce::String text;
        std::function<juce::Rectangle<int> (int w)> expected;
    };
    // The bubble goes above the target when there is room: 150 - 46 - 8 = 96. For a target at y =
    // 20 that would be -34, so it goes below, at 20 + 30 + 8 = 58. Across, it is centred on the
    // target and then pushed back inside 0 to 400.
    const Case cases[] = {
        { "middle: 8 px above, centred",
          { 180, 150, 40, 30 },
          "1.25 kHz",
          [] (int w) { return juce::Rectangle<int> (200 - w / 2, 150 - kBubbleHeight - 8, w, kBubbleHeight); } },
        { "top edge: 8 px below",
          { 180, 20, 40, 30 },
          "50 %",
          [] (int w) { return juce::Rectangle<int> (200 - w / 2, 58, w, kBubbleHeight); } },
        { "right edge: ends at the parent's right",
          { 380, 150, 20, 30 },
          "+12.0 dB",
          [] (int w) { return juce::Rectangle<int> (400 - w, 96, w, kBubbleHeight); } },
        { "left edge: starts at 0",
          { 0, 150, 20, 30 },
          "-12.0 dB",
          [] (int w) { return juce::Rectangle<int> (0, 96, w, kBubbleHeight); } },
        { "wider than the parent: as wide as the parent",
          { 180, 150, 40, 30 },
          "A value text far too long for any bubble to hold",
          [] (int) { return juce::Rectangle<int> (0, 96, 400, kBubbleHeight); } },
    };

    for (const auto& c : cases)
    {
        target.setBounds (c.target);
        // The same bubble is presented again without hiding it in between, so each case also
        // checks that the old bounds and target are replaced.
        bubble().present (target, c.text);
        EXPECT_EQ (bubble().getBounds(), c.expected (bubbleWidthFor (c.text))) << c.where;
        EXPECT_TRUE (bubble().isVisible());
        EXPECT_EQ (bubble().getTarget(), &target);
    }
}

TEST_F (Magnifier, BubbleWithoutParentKeepsItsBoundsAndShows)
{
    OrvaneValueMagnifier loose;
    loose.setBounds (1, 2, 30, 40);
    // Without a parent there is no area to fit into, so the bounds are left alone and the bubble
    // is still shown.
    loose.present (knob, "7");
    EXPECT_EQ (loose.getBounds(), juce::Rectangle<int> (1, 2, 30, 40));
    EXPECT_TRUE (loose.isVisible());
}

TEST_F (Magnifier, BubbleIsRaisedSurfaceWithBorder)
{
    bubble().present (knob, "1");
    const auto img = LookTest::render (bubble().getWidth(), bubble().getHeight(),
                                       [this] (juce::Graphics& g) { bubble().paint (g); });
    EXPECT_TRUE (LookTest::coloursNear (img.getPixelAt (3, kBubbleHeight / 2), OrvanePalette::raisedSurface, 1));
    EXPECT_TRUE (LookTest::coloursNear (img.getPixelAt (0, kBubbleHeight / 2), OrvanePalette::border, 1));
    // The text is drawn in primary text colour somewhere inside.
    float brightest = 0.0f;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            brightest = std::max (brightest, img.getPixelAt (x, y).getBrightness());
    // Primary text reaches 232 of 255, or 0.91, while the border stays near 0.15, so nothing but
    // the text can pass 0.8.
    EXPECT_GT (brightest, 0.8f);
}

TEST_F (Magnifier, DragShowsTheValueAndReleaseHidesItHalfASecondLater)
{
    // The text callback reads the knob when it is called, so the bubble follows the value during
    // the drag.
    OrvaneValueMagnifierAttachment attachment (knob, [this] { return juce::String ((int) knob.getValue()) + " %"; });

    knob.setValue (30.0, juce::sendNotificationSync); // as from automation: no drag, no bubble
    EXPECT_FALSE (bubble().isVisible());

    const juce::Point<float> start (20.0f, 20.0f);
    knob.mouseDown (mouseEvent (knob, start, {}, start));
    EXPECT_TRUE (bubble().isVisible());
    EXPECT_EQ (bubble().getText(), "30 %");

    // The full range takes 250 px, so 25 px adds a tenth of 100 and moves the value from 30 to 40.
    knob.mouseDrag (mouseEvent (knob, start + juce::Point<float> (25.0f, 0.0f), {}, start, true));
    EXPECT_EQ (bubble().getText(), "40 %");
    EXPECT_FALSE (bubble().isTimerRunning());

    knob.mouseUp (mouseEvent (knob, start + juce::Point<float> (25.0f, 0.0f), {}, start, true));
    EXPECT_TRUE (bubble().isVisible());
    EXPECT_TRUE (bubble().isTimerRunning());
    EXPECT_EQ (bubble().getTimerInterval(), 500);

    knob.setValue (80.0, juce::sendNotificationSync); // after the drag: the bubble keeps its text
    EXPECT_EQ (bubble().getText(), "40 %");

    // Called by hand in place of waiting 500 ms for the timer. Hiding must also stop the timer and
    // let go of the target.
    bubble().timerCallback();
    EXPECT_FALSE (bubble().isVisible());
    EXPECT_FALSE (bubble().isTimerRunning());
    EXPECT_EQ (bubble().getTarget(), nullptr);
}

TEST_F (Magnifier, DisabledOrHostlessControlsShowNothing)
{
    OrvaneValueMagnifierAttachment attachment (knob, [] { return juce::String ("x"); });
    // The knob itself is not disabled; it takes that state from the panel.
    panel.setEnabled (false);
    attachment.present();
    EXPECT_FALSE (bubble().isVisible());

    panel.setEnabled (true);
    // This knob has no parent, so there is no host to find above it. Ending a drag is tried as
    // well, since that would otherwise start the hide timer.
    OrvaneMagnifiedRotaryControl outside;
    OrvaneValueMagnifierAttachment outsideAttachment (outside, [] { return juce::String ("y"); });
    outsideAttachment.present();
    outsideAttachment.sliderDragEnded (&outside);
    EXPECT_FALSE (bubble().isVisible());
    EXPECT_FALSE (bubble().isTimerRunning());
}

TEST_F (Magnifier, AcceptedKeysFlashTheBubble)
{
    OrvaneMagnifiedLinearSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    panel.addAndMakeVisible (slider);
    slider.setBounds (20, 250, 200, 20);
    slider.setRange (0.0, 4.0, 0.25);
    slider.setValue (1.0, juce::dontSendNotification);

    // The returned object is kept in a variable so that the wiring lasts until the end of the
    // test.
    const auto knobBubble = OrvaneMagnifierWiring::wireMagnifier (knob, [] (double v)
                                                                  { return juce::String (v, 0) + " Hz"; });
    const auto sliderBubble = OrvaneMagnifierWiring::wireMagnifier (slider, [] (double v)
                                                                    { return "x" + juce::String (v, 2); });

    EXPECT_FALSE (knob.keyPressed (juce::KeyPress ('q')));
    EXPECT_FALSE (bubble().isVisible());

    EXPECT_TRUE (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (bubble().isVisible());
    // The knob starts at 0 and has a step of 1, so one key gives 1.
    EXPECT_EQ (bubble().getText(), "1 Hz");
    EXPECT_TRUE (bubble().isTimerRunning());
    EXPECT_EQ (bubble().getTimerInterval(), 500);

    // The slider's key arrives while the knob's bubble is still up. The bubble must move to the
    // slider, show 1.0 + 0.25 and have its timer running.
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (bubble().getText(), "x1.25");
    EXPECT_EQ (bubble().getTarget(), &slider);
    EXPECT_TRUE (bubble().isTimerRunning());
}

TEST (EditorMagnifier, EditorHostsAHiddenClickThroughBubble)
{
    TheOrvaneAudioProcessor processor;
    // The caller owns the editor from createEditor(). It is declared after the processor so that
    // it is destroyed first, as JUCE requires.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);

    auto* host = dynamic_cast<OrvaneValueMagnifierHost*> (editor.get());
    ASSERT_NE (host, nullptr);
    auto& magnifier = host->getValueMagnifier();
    EXPECT_EQ (magnifier.getParentComponent(), editor.get());
    EXPECT_FALSE (magnifier.isVisible());
    EXPECT_FALSE (magnifier.isOpaque());
    EXPECT_TRUE (magnifier.isAlwaysOnTop());

    // Both flags start as true, so they can end up false only if the call writes them. A bubble
    // that took clicks would block the controls beneath it.
    bool clicksSelf = true, clicksChildren = true;
    magnifier.getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf);
    EXPECT_FALSE (clicksChildren);
}

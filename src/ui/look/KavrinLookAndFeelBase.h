#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The maker's look-and-feel: JUCE's dark V4 scheme recoloured from the maker's
// palette, toggles in four styles, bare combo boxes with a chevron and a dark
// knob. The product's look-and-feel derives from it.
class KavrinLookAndFeelBase : public juce::LookAndFeel_V4
{
public:
    // Integer component property choosing a toggle's drawing: 0 tick box,
    // 1 filled box, 2 rounded box, 3 indicator dot; absent or unknown: 0.
    inline static const juce::Identifier propToggleStyle { "kvToggleStyle" };

    KavrinLookAndFeelBase();
    ~KavrinLookAndFeelBase() override;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Drawing helpers the maker's and the product's drawings share.
    // The colour with an alpha of 0 to 255.
    static juce::Colour withAlphaByte (juce::Colour c, int alpha);
    // The point at an angle (radians, clockwise from twelve o'clock) on a circle.
    static juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle);
    // An arc from one angle to another as 48 straight segments.
    static juce::Path arcPolyline (juce::Point<float> centre, float radius, float from, float to);
    static void fillDisc (juce::Graphics& g, juce::Point<float> centre, float radius);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrinLookAndFeelBase)
};

#pragma once

#include "ui/look/KavrinLookAndFeelBase.h"

// The editor's look-and-feel: the maker's base plus the product's knob, the
// thick centred and vowel slider variants, compact tooltips, flat call-out
// boxes and the product's text, alert and menu fonts.
class OrvaneLookAndFeel : public KavrinLookAndFeelBase
{
public:
    // Present on a linear slider (any value): draw it as the thick centred slider.
    inline static const juce::Identifier propThickCentredSlider { "ovThickCentredSlider" };
    // Present on a linear slider (any value): draw it as the vowel slider.
    // The thick centred key wins when both are present.
    inline static const juce::Identifier propVowelStyle { "ovVowelStyle" };
    // Thick centred slider: track thickness factor (1.0 when absent).
    inline static const juce::Identifier propCentredSliderThicknessScale { "ovCentredSliderThicknessScale" };
    // Thick centred slider: the value the filled span starts from (0.0 when absent).
    inline static const juce::Identifier propCentredSliderNeutralValue { "ovCentredSliderNeutralValue" };

    OrvaneLookAndFeel();
    ~OrvaneLookAndFeel() override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getPopupMenuFont() override;
    // What a menu covered is repainted beneath it once it closes.
    void preparePopupMenuWindow (juce::Component& menuWindow) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override;

    // Tooltip text: centred, word-wrapped, balanced lines no wider than 382 px.
    juce::TextLayout layoutTooltipText (const juce::String& text) const;

    void drawThickCentredSlider (juce::Graphics&, juce::Rectangle<float> bounds, float sliderPos, juce::Slider&);
    void drawVowelSlider (juce::Graphics&, juce::Rectangle<float> bounds, float sliderPos, juce::Slider&);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvaneLookAndFeel)
};

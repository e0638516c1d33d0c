#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The maker's header: a logo at the left and a title centred over the whole
// width. It takes no clicks, so controls laid over it get them.
class KavrinBrandHeader : public juce::Component
{
public:
    KavrinBrandHeader();

    void setLogo (const juce::Image& image);
    // Where the logo goes: 0.55 of the height tall, 18 px from the left, centred
    // vertically; empty when there is no image to draw.
    juce::Rectangle<float> getLogoBounds() const;

    // The maker's default header logo, decoded once.
    static const juce::Image& getCanonicalLogoImage();

    void paint (juce::Graphics& g) override;

    juce::Image logo;
    juce::String title;

private:
    const juce::Image& imageToDraw() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrinBrandHeader)
};

/*
 * Draws a header strip from two public members, the logo image and the title. Painting takes its
 * rectangle from the same method callers can ask, so both work from one geometry. Only setLogo
 * repaints; code that assigns a member directly has to request that itself.
 */
#include "ui/shell/KavrinBrandHeader.h"

#include "assets/LogoData.h"
#include "ui/look/KavrinGUIPalette.h"
#include "ui/look/KavrinTypography.h"

KavrinBrandHeader::KavrinBrandHeader() { setInterceptsMouseClicks (false, false); }

void KavrinBrandHeader::setLogo (const juce::Image& image)
{
    logo = image;
    repaint();
}

const juce::Image& KavrinBrandHeader::getCanonicalLogoImage()
{
    static const juce::Image image = juce::ImageFileFormat::loadFrom (KavrinCoreLogoData::pngData,
                                                                      (size_t) KavrinCoreLogoData::pngDataSize);
    return image;
}

// An invalid image selects the built-in logo, so passing an empty one to setLogo restores the
// default.
const juce::Image& KavrinBrandHeader::imageToDraw() const { return logo.isValid() ? logo : getCanonicalLogoImage(); }

juce::Rectangle<float> KavrinBrandHeader::getLogoBounds() const
{
    const auto& image = imageToDraw();
    if (! image.isValid())
        return {};

    const auto headerHeight = (float) getHeight();
    const auto height = 0.55f * headerHeight;
    // Keeps the image's proportions: in a header 100 high, a 400 by 100 image becomes 220 by 55
    // with its top at 22.5, which paint truncates to 22.
    const auto width = ((float) image.getWidth() / (float) image.getHeight()) * height;
    return { 18.0f, 0.5f * headerHeight - 0.5f * height, width, height };
}

void KavrinBrandHeader::paint (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saved (g);

    const auto& image = imageToDraw();
    if (image.isValid())
    {
        // drawImage uses the current colour's opacity, so an opaque one is set first.
        g.setColour (juce::Colours::white);
        const auto bounds = getLogoBounds();
        g.drawImage (image, (int) bounds.getX(), (int) bounds.getY(), (int) bounds.getWidth(), (int) bounds.getHeight(),
                     0, 0, image.getWidth(), image.getHeight());
    }

    g.setColour (KavrinGUIPalette::textPrimary);
    g.setFont (KavrinTypography::Fonts::get().medium (24.0f).withExtraKerningFactor (0.08f));
    g.drawText (title, getLocalBounds().toFloat(), juce::Justification::centred, true);
}

#include "ui/look/KavrinTypography.h"

#include "OrvaneBinaryData.h"

namespace KavrinTypography
{
const Fonts& Fonts::get()
{
    static const Fonts instance;
    return instance;
}

Fonts::Fonts()
    : regularTypeface (juce::Typeface::createSystemTypefaceFor (OrvaneBinaryData::ManropeRegular_ttf,
                                                                (size_t) OrvaneBinaryData::ManropeRegular_ttfSize))
    , mediumTypeface (juce::Typeface::createSystemTypefaceFor (OrvaneBinaryData::ManropeMedium_ttf,
                                                               (size_t) OrvaneBinaryData::ManropeMedium_ttfSize))
    , lightTypeface (juce::Typeface::createSystemTypefaceFor (OrvaneBinaryData::ManropeLight_ttf,
                                                              (size_t) OrvaneBinaryData::ManropeLight_ttfSize))
{
}

juce::Font Fonts::makeFont (const juce::Typeface::Ptr& typeface, float height)
{
    // The font keeps the typeface pointer itself: an embedded face cannot be
    // found again by name through the system's font lists.
    juce::Font font (typeface);
    font.setHeight (height);
    return font;
}

juce::Font Fonts::regular (float height) const { return makeFont (regularTypeface, height); }
juce::Font Fonts::medium (float height) const { return makeFont (mediumTypeface, height); }
} // namespace KavrinTypography

/*
 * Links a slider's drag events to the value bubble of its nearest host ancestor. A drag start
 * shows the text, value changes refresh it while the drag lasts, and the drag end starts the hide
 * timer. The host is looked up at each call, so the slider may get its parent after the attachment
 * is made.
 */
#include "ui/look/OrvaneValueMagnifierAttachment.h"

#include "ui/look/OrvaneValueMagnifier.h"
#include "ui/look/OrvaneValueMagnifierHost.h"

OrvaneValueMagnifierAttachment::OrvaneValueMagnifierAttachment (juce::Slider& s, std::function<juce::String()> provider)
    : slider (s)
    , textProvider (std::move (provider))
{
    slider.addListener (this);
}

OrvaneValueMagnifierAttachment::~OrvaneValueMagnifierAttachment() { slider.removeListener (this); }

void OrvaneValueMagnifierAttachment::present()
{
    if (! slider.isEnabled())
        return;

    // Calling an empty std::function would throw, so a missing provider gives empty text.
    if (auto* host = slider.findParentComponentOfClass<OrvaneValueMagnifierHost>())
        host->getValueMagnifier().present (slider, textProvider ? textProvider() : juce::String());
}

void OrvaneValueMagnifierAttachment::scheduleHide()
{
    // Doesn't check whether the slider is enabled, so one disabled in mid-drag still gets its
    // bubble hidden.
    if (auto* host = slider.findParentComponentOfClass<OrvaneValueMagnifierHost>())
        host->getValueMagnifier().startTimer (OrvaneValueMagnifier::kHideDelayMs);
}

void OrvaneValueMagnifierAttachment::sliderValueChanged (juce::Slider*)
{
    // Changes from outside a drag (automation, presets) show nothing.
    if (dragging)
        present();
}

void OrvaneValueMagnifierAttachment::sliderDragStarted (juce::Slider*)
{
    dragging = true;
    present();
}

void OrvaneValueMagnifierAttachment::sliderDragEnded (juce::Slider*)
{
    dragging = false;
    scheduleHide();
}

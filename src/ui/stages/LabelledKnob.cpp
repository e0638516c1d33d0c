/*
 * Handles a caption, a knob and a value text as one unit, so that a panel can add, show, place or
 * fade them with single calls. The parent holds them only as children; this struct owns them and
 * must live as long as they are in use.
 */
#include "ui/stages/LabelledKnob.h"

#include "ui/look/WireMagnifier.h"
#include "ui/stages/StageInspectorText.h"

namespace
{
// Sets the click flags both ways, so showing a component also overrides any earlier setting that
// let clicks pass through it.
void show (juce::Component& c, bool shown)
{
    c.setVisible (shown);
    c.setInterceptsMouseClicks (shown, shown);
}
} // namespace

void LabelledKnob::addTo (juce::Component& parent, const juce::String& caption, bool visible)
{
    StageInspectorText::setupFieldTitle (title, caption);
    parent.addChildComponent (title);
    parent.addChildComponent (knob);
    StageInspectorText::setupReadout (readout);
    parent.addChildComponent (readout);
    for (auto* c : { (juce::Component*) &title, (juce::Component*) &knob, (juce::Component*) &readout })
        c->setVisible (visible);
}

void LabelledKnob::showValuesAs (Formatter formatter)
{
    knob.onValueChange = [this, formatter]
    { readout.setText (formatter (knob.getValue()), juce::dontSendNotification); };
    // Filled once by hand, because onValueChange reports only later changes.
    readout.setText (formatter (knob.getValue()), juce::dontSendNotification);
    magnifier = OrvaneMagnifierWiring::wireMagnifier (knob, formatter);
}

void LabelledKnob::setShown (bool shown)
{
    show (title, shown);
    show (knob, shown);
    show (readout, shown);
}

void LabelledKnob::placeLike (const LabelledKnob& other)
{
    title.setBounds (other.title.getBounds());
    knob.setBounds (other.knob.getBounds());
    readout.setBounds (other.readout.getBounds());
}

void LabelledKnob::setAlpha (float alpha)
{
    knob.setAlpha (alpha);
    title.setAlpha (alpha);
    readout.setAlpha (alpha);
}

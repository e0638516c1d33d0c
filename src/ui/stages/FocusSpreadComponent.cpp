/*
 * Wires three global sliders to their parameters and shows each value as text. A change from the
 * user or, through the attachment, from the host ends in the slider's onValueChange, which
 * rewrites the readout. The static format functions serve both the readouts and the magnifiers, so
 * the two round alike. The state passed to the constructor is used again in the destructor and has
 * to outlive the component.
 */
#include "ui/stages/FocusSpreadComponent.h"

#include "engine/PluginProcessor.h"
#include "engine/common/StageFrequency.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvaneLookAndFeel.h"
#include "ui/look/OrvanePalette.h"
#include "ui/look/WireMagnifier.h"
#include "ui/stages/FrequencyText.h"

#include <cmath>

namespace
{
using Slot = OrvaneParameterSlots;

constexpr double kSpreadMin = 0.25;
constexpr double kSpreadMax = 4.0;

void setupTitleLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (KavrinTypography::Fonts::get().medium (11.0f).withExtraKerningFactor (0.06f));
    label.setColour (juce::Label::textColourId, OrvanePalette::controlTitleColour);
}

void setupEndLabel (juce::Label& label, const juce::String& text, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (justification);
    label.setFont (KavrinTypography::Fonts::get().regular (8.5f));
    label.setColour (juce::Label::textColourId, OrvanePalette::textPrimary.withAlpha ((juce::uint8) 0xad));
}

void setupReadout (juce::Label& label, float height)
{
    label.setJustificationType (juce::Justification::centred);
    label.setFont (KavrinTypography::Fonts::get().medium (height));
    label.setColour (juce::Label::textColourId, OrvanePalette::textPrimary);
}

// A knob column: caption, the knob centred in its row, readout.
void layoutColumn (juce::Rectangle<int> area, juce::Label& title, juce::Component& knob, juce::Label& readout)
{
    constexpr auto size = FocusSpreadComponent::kKnobSize;
    // 14 + 118 + 24 make up the 156 px that resized() gives the columns; change them together.
    // When less height is left, removeFromTop hands out only the remainder, so the readout shrinks
    // first.
    title.setBounds (area.removeFromTop (14));
    const auto row = area.removeFromTop (118);
    // A 116 px knob in the 118 px row has 1 px above and below. In a column narrower than the knob
    // the offset turns negative and the knob overhangs both sides equally: at 100 px it starts at
    // -8.
    knob.setBounds (row.getX() + (row.getWidth() - size) / 2, row.getY() + (row.getHeight() - size) / 2, size, size);
    readout.setBounds (area.removeFromTop (24));
}
} // namespace

juce::String FocusSpreadComponent::formatFocusHz (double hz)
{
    // Zero has to be caught here, since FrequencyText::format replaces only negative and
    // non-finite values and would print "0 Hz". An hz of 1250 gives "1.25 kHz".
    return FrequencyText::format (std::isfinite (hz) && hz > 0.0 ? hz : (double) StageFrequency::kEditorFallbackHz);
}

juce::String FocusSpreadComponent::formatMotionPercent (double percent)
{
    // Unlike the other two formatters this one lets zero through, because 0 % is a real setting: 0
    // gives "0.0%", while NaN gives "100.0%".
    return juce::String (std::isfinite (percent) ? percent : 100.0, 1) + "%";
}

juce::String FocusSpreadComponent::formatSpreadMultiplier (double factor)
{
    // A factor of zero or less counts as unshowable: 1.5 gives "1.50x", 0 gives "1.00x".
    return juce::String (std::isfinite (factor) && factor > 0.0 ? factor : 1.0, 2) + "x";
}

// Callbacks are set before the attachments are made, so an attachment's first update already
// reaches them. That update calls back only if it moves the slider off its current value, which is
// why each readout is also filled explicitly.
FocusSpreadComponent::FocusSpreadComponent (juce::AudioProcessorValueTreeState& s)
    : state (s)
{
    using OrvaneMagnifierWiring::wireMagnifier;
    const auto& handles = TheOrvaneAudioProcessor::handlesOf (state);

    setupTitleLabel (focusTitle, "FOCUS");
    addAndMakeVisible (focusTitle);
    focusKnob.setRange (20.0, 20000.0);
    focusKnob.onValueChange = [this]
    { focusReadout.setText (formatFocusHz (focusKnob.getValue()), juce::dontSendNotification); };
    focusKnob.setTooltip ("Sets the global frequency anchor; each stage derives its effective frequency from Focus, "
                          "its octave offset, and Spread.");
    addAndMakeVisible (focusKnob);
    focusAttachment = std::make_unique<SliderAttachment> (state, handles.global (Slot::gFocusHz).id, focusKnob);
    setupReadout (focusReadout, 18.0f);
    focusReadout.setText (formatFocusHz (focusKnob.getValue()), juce::dontSendNotification);
    addAndMakeVisible (focusReadout);
    focusMagnifier = wireMagnifier (focusKnob, &FocusSpreadComponent::formatFocusHz);

    setupTitleLabel (motionTitle, "MOTION");
    addAndMakeVisible (motionTitle);
    motionKnob.setRange (0.0, 150.0);
    motionKnob.onValueChange = [this] { updateMotionReadout(); };
    motionKnob.setDoubleClickReturnValue (true, 100.0);
    motionKnob.setTooltip ("Scales final movement from Motion 1, Motion 2, and Sidechain. 0% removes that movement, "
                           "100% preserves the authored amount, and Drift is unaffected.");
    addAndMakeVisible (motionKnob);
    motionAttachment = std::make_unique<SliderAttachment> (state, handles.global (Slot::gMotionIntensityPercent).id,
                                                           motionKnob);
    setupReadout (motionReadout, 18.0f);
    addAndMakeVisible (motionReadout);
    updateMotionReadout();
    motionMagnifier = wireMagnifier (motionKnob, &FocusSpreadComponent::formatMotionPercent);

    setupTitleLabel (spreadTitle, "SPREAD");
    addAndMakeVisible (spreadTitle);
    setupReadout (spreadReadout, 14.0f);
    addAndMakeVisible (spreadReadout);
    spreadSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The value appears in spreadReadout in the caption row instead, which leaves the slider's
    // whole width to the track.
    spreadSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    spreadSlider.setRange (kSpreadMin, kSpreadMax);
    // The bytes c3 97 are the multiplication sign in UTF-8; without CharPointer_UTF8, juce::String
    // would not decode them as one character.
    spreadSlider.setTooltip (juce::CharPointer_UTF8 ("Scales every stage's octave offset around Focus. 1.0\xc3\x97 "
                                                     "preserves the stored spacing."));
    spreadSlider.getProperties().set (OrvaneLookAndFeel::propThickCentredSlider, true);
    // The neutral value is in the slider's own units and equals the midpoint given to the skew
    // below; change the two together.
    spreadSlider.getProperties().set (OrvaneLookAndFeel::propCentredSliderNeutralValue, 1.0);
    spreadSlider.onValueChange = [this] { updateSpreadReadout(); };
    addAndMakeVisible (spreadSlider);
    // Making the attachment installs the parameter's own range and conversion on the slider, so
    // the range and skew that follow must come after it or they would be overwritten.
    spreadAttachment = std::make_unique<SliderAttachment> (state, handles.global (Slot::gSpread).id, spreadSlider);
    // The value still travels in real units; only the travel on screen changes:
    // continuous, with 1.0 at the middle.
    spreadSlider.setRange (kSpreadMin, kSpreadMax);
    // 1.0 lies (1 - 0.25) / (4 - 0.25) = 0.2 of the way along the range; the skew becomes log 0.5
    // / log 0.2, about 0.43, and 0.2 to that power is 0.5, the middle of the track.
    spreadSlider.setSkewFactorFromMidPoint (1.0);
    spreadMagnifier = wireMagnifier (spreadSlider, &FocusSpreadComponent::formatSpreadMultiplier);
    setupEndLabel (compressLabel, "COMPRESS", juce::Justification::centredLeft);
    addAndMakeVisible (compressLabel);
    setupEndLabel (expandLabel, "EXPAND", juce::Justification::centredRight);
    addAndMakeVisible (expandLabel);
    updateSpreadReadout();
}

// The body runs before any member is destroyed, so sliders, attachments and guards all still exist
// while the gestures are being closed.
FocusSpreadComponent::~FocusSpreadComponent()
{
    const auto& handles = TheOrvaneAudioProcessor::handlesOf (state);
    focusGuard.closeGestureOn (handles.global (Slot::gFocusHz).parameter);
    motionGuard.closeGestureOn (handles.global (Slot::gMotionIntensityPercent).parameter);
    spreadGuard.closeGestureOn (handles.global (Slot::gSpread).parameter);
}

void FocusSpreadComponent::updateMotionReadout()
{
    motionReadout.setText (formatMotionPercent (motionKnob.getValue()), juce::dontSendNotification);
}

void FocusSpreadComponent::updateSpreadReadout()
{
    spreadReadout.setText (formatSpreadMultiplier (spreadSlider.getValue()), juce::dontSendNotification);
}

// Slices the area from the top, with 22 px kept free at the bottom. The full layout needs 156 + 16
// + 16 + 4 + 32 + 22 = 246 px. At 200 px the caption row gets the last 6 px and the slider row has
// no height.
void FocusSpreadComponent::resized()
{
    const auto w = getWidth();
    auto bounds = getLocalBounds();

    auto top = bounds.removeFromTop (juce::jmin (getHeight(), 156));
    // An odd width gives the spare pixel to the right column: 301 splits into 150 and 151. The
    // caption row below uses the same w / 2, so its halves line up with the columns.
    const auto left = top.removeFromLeft (w / 2);
    layoutColumn (left, focusTitle, focusKnob, focusReadout);
    layoutColumn (top, motionTitle, motionKnob, motionReadout);

    bounds.removeFromTop (16);
    bounds.removeFromBottom (22);
    auto captionRow = bounds.removeFromTop (16);
    spreadTitle.setBounds (captionRow.removeFromLeft (w / 2));
    spreadReadout.setBounds (captionRow);
    bounds.removeFromTop (4);

    auto sliderRow = bounds.removeFromTop (32);
    compressLabel.setBounds (sliderRow.removeFromLeft (juce::jmin (w, 44)));
    // Measured against what the left label has left over, so the labels never overlap: at a width
    // of 60 they get 44 and 16, and the slider nothing.
    expandLabel.setBounds (sliderRow.removeFromRight (juce::jmin (sliderRow.getWidth(), 44)));
    spreadSlider.setBounds (sliderRow);
}

/*
 * Binds the Drift controls to the plug-in's parameters, lays them out in one row and dims them
 * while the stage is off. The constructor names and attaches each control, then reads the enable
 * parameter once so that the first picture is already right. From then on tick() polls that same
 * raw value and restyles the panel only when it crosses the on/off threshold, so automation and
 * clicks take the same route. The layout runs from left to right and uses up a shrinking width, so
 * the order of its steps is the order on screen.
 */
#include "ui/graph/DriftModuleComponent.h"

#include "engine/PluginProcessor.h"
#include "params/OrvaneParameterLayout.h"
#include "ui/look/OrvanePalette.h"

namespace
{
// The content area's layout constants (pixels).
constexpr int kMarginX = 10;
constexpr int kMarginY = 8;
constexpr int kToggleWidth = 64;
constexpr int kToggleHeight = 22;
constexpr int kToggleGap = 16;
constexpr int kSwitchGap = 6;
constexpr int kSwitchWidth = 100;
constexpr int kSwitchHeight = 18;
} // namespace

DriftModuleComponent::DriftModuleComponent (juce::AudioProcessorValueTreeState& state)
    : apvts (state)
{
    const auto& handles = TheOrvaneAudioProcessor::handlesOf (state);
    using P = OrvaneParameterSlots;

    enableToggle.setName ("DRIFT");
    // The attachment reads the toggle state when the button is clicked; without this a click would
    // not change that state and nothing new would reach the parameter.
    enableToggle.setClickingTogglesState (true);
    enableToggle.setTooltip ("Adds gentle tape/vinyl-style transport instability to the whole signal");
    addAndMakeVisible (enableToggle);
    enableAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        apvts, handles.global (P::gDriftEnabled).id, enableToggle);

    amount.build (*this, apvts, P::gDriftAmount, "AMOUNT", editorValueText (P::gDriftAmount),
                  "Sets the magnitude of Drift's delay-based movement.");
    rate.build (*this, apvts, P::gDriftRateHz, "RATE", editorValueText (P::gDriftRateHz),
                "Speed of the main transport movement");
    flutter.build (*this, apvts, P::gDriftFlutter, "FLUTTER", editorValueText (P::gDriftFlutter),
                   "Adds a faster, shallower instability layer on top of the main movement");
    stereo.build (*this, apvts, P::gDriftStereo, "STEREO", editorValueText (P::gDriftStereo),
                  "Decorrelates the instability between channels -- 0% keeps both channels moving together");
    mix.build (*this, apvts, P::gDriftMix, "MIX", editorValueText (P::gDriftMix),
               "Sets the final dry/wet blend of Drift after the complete filter chain, separate from Stage Mix and "
               "Filter Mix.");

    modeControl.setTooltip ("Tape: smooth, wandering transport character. Vinyl: a steadier, rotation-based wobble");
    addAndMakeVisible (modeControl);
    modeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        apvts, handles.global (P::gDriftMode).id, modeControl);

    enabledValue = handles.global (P::gDriftEnabled).raw;
    // The value is a float, so 0.5 parts off from on; a null pointer counts as off. tick() must
    // use the same test, or the first poll could restyle the panel for no reason.
    lastActive = enabledValue != nullptr && enabledValue->load() >= 0.5f;
    applyActiveVisualState (lastActive);
}

DriftModuleComponent::~DriftModuleComponent()
{
    // The body runs before any member is destroyed, so the knob columns are still whole when they
    // are asked to close a gesture.
    for (auto* c : { &amount, &rate, &flutter, &stereo, &mix })
        c->closeHeldGesture();
}

void DriftModuleComponent::tick()
{
    const auto active = enabledValue != nullptr && enabledValue->load() >= 0.5f;
    if (active != lastActive)
    {
        lastActive = active;
        applyActiveVisualState (active);
    }
}

void DriftModuleComponent::applyActiveVisualState (bool active)
{
    // Alpha changes only the drawing, so dimmed controls still take the mouse. The enable toggle
    // is left out on purpose: it stays at full strength as the way back on.
    const auto alpha = active ? 1.0f : kDimmedAlpha;
    for (auto* c : { &amount, &rate, &flutter, &stereo, &mix })
        c->setAlpha (alpha);
    modeControl.setAlpha (alpha);
}

void DriftModuleComponent::resized()
{
    const auto contentWidth = juce::jmax (getWidth() - 2 * kMarginX, 0);
    const auto contentHeight = juce::jmax (getHeight() - 2 * kMarginY, 0);
    auto remaining = contentWidth;
    auto x = kMarginX;
    // Widths come off the left, each no more than what is left.
    const auto take = [&] (int wanted)
    {
        const auto taken = juce::jmin (wanted, remaining);
        remaining -= taken;
        const auto start = x;
        x += taken;
        return std::pair { start, taken };
    };

    const auto [toggleX, toggleColumn] = take (kToggleWidth);
    // The toggle keeps its full size and is centred on its column even when the column is
    // narrower. A panel 50 wide has 30 of content, so the toggle starts at 10 + (30 - 64) / 2 =
    // -7.
    enableToggle.setBounds (toggleX + (toggleColumn - kToggleWidth) / 2, kMarginY + (contentHeight - kToggleHeight) / 2,
                            kToggleWidth, kToggleHeight);
    take (kToggleGap);

    x = ModuleKnobColumn::layOutRow ({ &amount, &rate, &flutter, &stereo, &mix }, x, remaining, kMarginY,
                                     contentHeight);

    take (kSwitchGap);
    const auto [switchX, switchColumn] = take (kSwitchWidth);
    modeControl.setBounds (switchX + (switchColumn - kSwitchWidth) / 2, kMarginY + (contentHeight - kSwitchHeight) / 2,
                           kSwitchWidth, kSwitchHeight);
}

void DriftModuleComponent::paint (juce::Graphics& g) { ModulePanel::paintBackground (g, getLocalBounds()); }

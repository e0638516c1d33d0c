#include "ui/shell/PluginEditor.h"

#include "engine/PluginProcessor.h"
#include "ui/look/OrvanePalette.h"
#include "ui/shell/DisplayEventQueue.h"
#include "ui/shell/OrvaneProductInfo.h"

#include <utility>

namespace
{
// Cuts bands off the top or the bottom of a vertical span; a band is never
// taller than what remains, so a window below the limits still gets no negative size.
struct VerticalSpan
{
    int top = 0;
    int height = 0;

    juce::Rectangle<int> takeTop (int x, int width, int band)
    {
        const auto taken = juce::jlimit (0, height, band);
        const juce::Rectangle<int> result { x, top, width, taken };
        top += taken;
        height -= taken;
        return result;
    }

    juce::Rectangle<int> takeBottom (int x, int width, int band)
    {
        const auto taken = juce::jlimit (0, height, band);
        height -= taken;
        return { x, top + height, width, taken };
    }
};

constexpr int kMargin = 8;
constexpr int kGap = 8;
constexpr int kTopBarHeight = 52;
constexpr int kInspectorHeight = 246;
constexpr int kStripHeight = 46;
constexpr int kModuleRowHeight = 90;
constexpr int kModuleRowMaxWidth = 1090;
constexpr int kSidechainWidth = 506;
constexpr int kDriftWidth = 576;
constexpr int kMeterWidth = 18;
constexpr int kFocusSpreadMinWidth = 340;
} // namespace

TheOrvaneAudioProcessorEditor::Layout TheOrvaneAudioProcessorEditor::computeLayout (int width, int height)
{
    Layout layout;
    layout.aboutOverlay = { 0, 0, width, height };

    const auto x = kMargin;
    const auto w = juce::jmax (width - 2 * kMargin, 0);
    VerticalSpan span { kMargin, juce::jmax (height - 2 * kMargin, 0) };

    layout.topBar = span.takeTop (x, w, kTopBarHeight);
    span.takeTop (x, w, kGap);

    layout.stageInspector = span.takeBottom (x, w, kInspectorHeight);
    span.takeBottom (x, w, kGap);
    layout.stageStrip = span.takeBottom (x, w, kStripHeight);
    span.takeBottom (x, w, kGap);
    const auto moduleRow = span.takeBottom (x, w, kModuleRowHeight);
    span.takeBottom (x, w, kGap);

    // Module row: at most 1090 wide and centred; the Sidechain panel first, the
    // Drift panel centred in what is left after an 8-pixel gap.
    const auto rowWidth = juce::jmin (w, kModuleRowMaxWidth);
    const auto rowX = x + (w - rowWidth) / 2;
    const auto moduleY = moduleRow.getY() - (kModuleRowHeight - moduleRow.getHeight()) / 2;
    const auto sidechainWidth = juce::jmin (w, kSidechainWidth);
    const auto gap = juce::jmin (rowWidth - sidechainWidth, kGap);
    const auto driftSpace = rowWidth - sidechainWidth - gap;
    const auto driftWidth = juce::jmin (driftSpace, kDriftWidth);
    layout.sidechainModule = { rowX, moduleY, sidechainWidth, kModuleRowHeight };
    layout.driftModule = { rowX + sidechainWidth + gap + (driftSpace - driftWidth) / 2, moduleY, driftWidth,
                           kModuleRowHeight };

    // The middle band: the meter at the right edge, the graph in the rest.
    const auto meterWidth = juce::jmin (w, kMeterWidth);
    layout.outputMeter = { x + w - meterWidth, span.top, meterWidth, span.height };
    layout.responseGraph = { x, span.top, w - meterWidth, span.height };

    // The Focus/Motion/Spread panel: 30 % of the width (in single precision, as
    // the worked sizes take it), never below 340 while the work area allows.
    const auto focusWidth = juce::jmin (juce::jmax ((int) (0.3f * (float) w), kFocusSpreadMinWidth), w);
    layout.focusSpread = { x + (w - focusWidth) / 2, layout.stageInspector.getY(), focusWidth,
                           layout.stageInspector.getHeight() };
    return layout;
}

juce::String TheOrvaneAudioProcessorEditor::TogglingTooltipWindow::getTipFor (juce::Component& component)
{
    return tipsAllowed() ? juce::TooltipWindow::getTipFor (component) : juce::String();
}

TheOrvaneAudioProcessorEditor::TheOrvaneAudioProcessorEditor (TheOrvaneAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit)
    , orvaneProcessor (processorToEdit)
    , topBar (processorToEdit)
    , responseGraph (processorToEdit)
    , outputMeter (processorToEdit)
    , stageStrip (processorToEdit.apvts)
    , stageInspector (processorToEdit.apvts, processorToEdit)
    , focusSpread (processorToEdit.apvts)
    , driftModule (processorToEdit.apvts)
    , sidechainModule (processorToEdit.apvts)
    , aboutOverlay (processorToEdit)
{
    setLookAndFeel (&lookAndFeel);
    bypassValue = orvaneProcessor.parameterHandles.global (OrvaneParameterSlots::gPluginBypass).raw;
    bypassed = bypassValue != nullptr && bypassValue->load() >= 0.5f;
    startTimer (TickedPanel::kDefaultTickPeriodMs);
    tooltipWindow.tooltipsEnabledFlag = &orvaneProcessor.tooltipsEnabledFlag();

    // Back to front: the Focus/Motion/Spread panel lies in front of the inspector it
    // overlaps; the bubble and the About overlay are added hidden, last.
    addAndMakeVisible (topBar);
    addAndMakeVisible (responseGraph);
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (driftModule);
    addAndMakeVisible (sidechainModule);
    addAndMakeVisible (stageStrip);
    addAndMakeVisible (stageInspector);
    addAndMakeVisible (focusSpread);
    addChildComponent (valueMagnifier);
    addChildComponent (aboutOverlay);

    // The children do not know each other; these five callbacks connect them.
    // Stage selection has one road: whatever selects a stage ends in the strip's callback.
    topBar.onAboutClicked = [this]
    {
        aboutOverlay.setVisible (true);
        aboutOverlay.toFront (false);
    };
    aboutOverlay.onClose = [this] { aboutOverlay.setVisible (false); };
    stageStrip.onStageSelected = [this] (int stageIndex)
    {
        if (stageIndex >= 0 && stageIndex < StageInspectorComponent::kNumStages)
        {
            stageInspector.setSelectedStage (stageIndex);
            responseGraph.setSelectedStage (stageIndex);
        }
        sidechainModule.setSelectedStage (stageIndex);
    };
    responseGraph.onStageSelected = [this] (int stageIndex) { stageStrip.selectStage (stageIndex); };
    stageInspector.onM2ViewChanged = [this] (bool motion2Shown) { responseGraph.setM2ViewActive (motion2Shown); };

    // The panels' turns, in the order of the children.
    for (auto* panel : std::initializer_list<TickedPanel*> { &topBar.presetStrip, &topBar.undoRedo, &topBar.abCompare,
                                                             &responseGraph, &outputMeter, &driftModule,
                                                             &sidechainModule, &stageStrip, &stageInspector })
        panelTicks.add (*panel);

    setResizable (true, true);
    setResizeLimits (1240, 772, 1700, 1300);
    setSize (1280, 772);
    // Only the app's window is this editor's own; a host's window is the host's.
    ownsItsWindow = processorToEdit.wrapperType == juce::AudioProcessor::wrapperType_Standalone;

    // Open handshake: fresh displays after a long close, then switch the audio
    // thread's editor feeds on with cleared meters.
    orvaneProcessor.editorOpened (nowSeconds(), kAnalyzerResetAfterSeconds);

    // Not on the screen yet: the panels wait until the window shows.
    checkWindowSeen();
}

TheOrvaneAudioProcessorEditor::~TheOrvaneAudioProcessorEditor()
{
    // The audio thread's editor feeds go off before any child does.
    stopTimer();
    orvaneProcessor.editorClosed (nowSeconds());
    setLookAndFeel (nullptr);
}

void TheOrvaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (OrvanePalette::background);
    if (ownsItsWindow)
        windowManagerLimits.editorPainted();
}

void TheOrvaneAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (bypassed)
        g.fillAll (juce::Colour (kBypassDimming));
    focusIndicator.paint (g);
}

KavrinUpdate::ProductConfig TheOrvaneAudioProcessorEditor::makeUpdateConfig() const
{
    return { OrvaneProductInfo::kProductId, OrvaneProductInfo::webAddress ("/updates/the-orvane.json"),
             OrvaneProductInfo::webAddress ("/the-orvane-release-notes.html"), OrvaneProductInfo::kVersionText };
}

std::function<KavrinUpdate::Service*(const KavrinUpdate::ProductConfig&)>&
TheOrvaneAudioProcessorEditor::updateServiceLookup()
{
    static std::function<KavrinUpdate::Service*(const KavrinUpdate::ProductConfig&)> lookup =
        [] (const KavrinUpdate::ProductConfig& config) { return KavrinUpdate::serviceFor (config); };
    return lookup;
}

void TheOrvaneAudioProcessorEditor::checkWindowSeen()
{
    turnsToVisibilityCheck = kShownCheckEveryTurns;
    const auto wasSeen = std::exchange (seen, windowVisibility.canBeSeen (*this));
    if (! seen || wasSeen)
        return;

    // Back in sight: the meter's levels are as old as the absence (its feed holds this
    // turn's peaks only), and every panel shows what is current on the first paint.
    outputMeter.clearShownLevels();
    panelTicks.tickAll();
    if (std::exchange (bypassRepaintOwed, false))
        repaint();
}

void TheOrvaneAudioProcessorEditor::timerCallback()
{
    const auto elapsedMs = getTimerInterval();
    // While the editor is open, parameter values reach the tree within a tick, as
    // the host's automation moves them; the flush returns at once when none moved.
    orvaneProcessor.flushParameterValuesIntoTree();

    const auto wasSeen = seen;
    if (! seen || --turnsToVisibilityCheck <= 0)
        checkWindowSeen();
    if (! seen)
        outputMeter.dropPendingReadings();
    else if (wasSeen)
        panelTicks.turn (elapsedMs);

    editorOwedMs += elapsedMs;
    if (editorOwedMs >= TickedPanel::kDefaultTickPeriodMs)
    {
        editorOwedMs -= TickedPanel::kDefaultTickPeriodMs;
        tickEditor();
    }

    if (const auto period = panelTicks.shortestPeriodMs(); period != elapsedMs)
        startTimer (period);

    // Last: whatever the waiting events lead to comes after this turn's own work.
    DisplayEventQueue::takeUpWaitingEvents();
}

void TheOrvaneAudioProcessorEditor::tickEditor()
{
    const auto nowBypassed = bypassValue != nullptr && bypassValue->load() >= 0.5f;
    if (nowBypassed != bypassed)
    {
        bypassed = nowBypassed;
        if (seen)
            repaint();
        else
            bypassRepaintOwed = true;
    }

    if (! updateCheckStarted)
    {
        // Asked for once per window; the service runs at most once per process.
        if (updateTickCount++ >= kUpdateCheckTick - 1)
        {
            updateCheckStarted = true;
            updateServiceLookup() (makeUpdateConfig())->start();
        }
    }

    if (updateCheckStarted && ! updateNoticeShown)
    {
        auto* service = updateServiceLookup() (makeUpdateConfig());
        if (service->state.load() == KavrinUpdate::newer)
        {
            updateNoticeShown = true;
            const auto latest = service->latestVersion;
            const auto notes = service->config.releaseNotesUrl;
            topBar.updateUrl = notes;
            topBar.updateBadge.setButtonText ("UPDATE AVAILABLE");
            topBar.updateBadge.setEnabled (true);
            topBar.updateBadge.setVisible (true);
            aboutOverlay.showUpdateAvailable (latest, notes);
        }
    }
}

void TheOrvaneAudioProcessorEditor::parentHierarchyChanged()
{
    if (ownsItsWindow)
    {
        windowManagerLimits.editorParentChanged();
        windowPlacement.editorParentChanged();
    }
}

void TheOrvaneAudioProcessorEditor::resized()
{
    const auto layout = computeLayout (getWidth(), getHeight());
    aboutOverlay.setBounds (layout.aboutOverlay);
    topBar.setBounds (layout.topBar);
    sidechainModule.setBounds (layout.sidechainModule);
    driftModule.setBounds (layout.driftModule);
    responseGraph.setBounds (layout.responseGraph);
    outputMeter.setBounds (layout.outputMeter);
    stageStrip.setBounds (layout.stageStrip);
    stageInspector.setBounds (layout.stageInspector);
    focusSpread.setBounds (layout.focusSpread);
}

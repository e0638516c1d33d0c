#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/graph/DriftModuleComponent.h"
#include "ui/graph/OrvaneResponseGraphComponent.h"
#include "ui/graph/OutputMeterBridge.h"
#include "ui/graph/SidechainModuleComponent.h"
#include "ui/look/OrvaneLookAndFeel.h"
#include "ui/look/OrvaneValueMagnifier.h"
#include "ui/look/OrvaneValueMagnifierHost.h"
#include "ui/shell/AboutOverlay.h"
#include "ui/shell/AppWindowPlacement.h"
#include "ui/shell/KeyboardFocusIndicator.h"
#include "ui/shell/WindowManagerSizeLimits.h"
#include "ui/shell/TopBarComponent.h"
#include "ui/stages/FocusSpreadComponent.h"
#include "ui/shell/KavrinUpdateService.h"
#include "ui/shell/PanelTicks.h"
#include "ui/shell/WindowVisibility.h"
#include "ui/stages/StageInspectorComponent.h"
#include "ui/stages/StageStripComponent.h"

class TheOrvaneAudioProcessor;

class TheOrvaneAudioProcessorEditor :
    public juce::AudioProcessorEditor,
    public OrvaneValueMagnifierHost,
    public juce::Timer
{
public:
    // Closed for at least this long, the editor reopens on fresh analyzer displays.
    static constexpr double kAnalyzerResetAfterSeconds = 5.0;

    // Where each child goes at a window size: the top bar at the top, then from
    // the bottom up the inspector row, the stage strip and the module row, and the
    // response graph with the output meter in what remains. The Focus/Motion/Spread
    // panel covers the middle of the inspector row; the About overlay the window.
    struct Layout
    {
        juce::Rectangle<int> aboutOverlay, topBar, sidechainModule, driftModule, outputMeter, responseGraph, stageStrip,
            stageInspector, focusSpread;
    };
    static Layout computeLayout (int width, int height);

    explicit TheOrvaneAudioProcessorEditor (TheOrvaneAudioProcessor& processorToEdit);
    ~TheOrvaneAudioProcessorEditor() override;

    // The update check asks for it on this tick, about 1.5 s after the window opened.
    static constexpr int kUpdateCheckTick = 45;
    // Drawn over every child while the plug-in is bypassed.
    static constexpr juce::uint32 kBypassDimming = 0x8c000000;
    // While the window can be seen, whether it still can is asked every this many turns
    // of the tick; while it cannot, at every turn, so that it is current again within one.
    static constexpr int kShownCheckEveryTurns = 4;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;

    OrvaneValueMagnifier& getValueMagnifier() override { return valueMagnifier; }
    void timerCallback() override;

    // The update check's product, manifest and release-notes addresses and version.
    KavrinUpdate::ProductConfig makeUpdateConfig() const;
    // Where the editor finds the update service: the process-wide registry; tests put
    // a service of their own here.
    static std::function<KavrinUpdate::Service*(const KavrinUpdate::ProductConfig&)>& updateServiceLookup();

    static double nowSeconds() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }

    // A tooltip window that shows nothing while the processor's tooltip switch is
    // off; the switch is read at every lookup, so a change takes effect at once.
    class TogglingTooltipWindow : public juce::TooltipWindow
    {
    public:
        explicit TogglingTooltipWindow (juce::Component* parent)
            : juce::TooltipWindow (parent, 500)
        {
        }
        ~TogglingTooltipWindow() override = default;

        juce::String getTipFor (juce::Component& component) override;
        // Whether tips are shown now: unless the switch is there and off.
        bool tipsAllowed() const noexcept { return tooltipsEnabledFlag == nullptr || tooltipsEnabledFlag->load(); }

        const std::atomic<bool>* tooltipsEnabledFlag = nullptr;
    };

    // Members in the order they are built (and destroyed in reverse).
    bool updateCheckStarted = false;
    int updateTickCount = 0;
    bool updateNoticeShown = false;
    std::atomic<float>* bypassValue = nullptr;
    bool bypassed = false;

    // Whether the window could be seen at the last look; while it cannot, the tick
    // gives the panels no turns (it keeps running to see the window come back).
    bool windowSeen() const noexcept { return seen; }
    // Looks now; a window that came back into sight has every panel tick at once.
    void checkWindowSeen();

private:
    // The editor's own work (bypass dimming, the update check) on the 33 ms tick.
    void tickEditor();

    WindowVisibility windowVisibility;
    // The editor's one tick hands each panel its turn; its period is the shortest any
    // panel asks for (a node drag asks for a faster one).
    PanelTicks panelTicks;
    bool seen = false;
    int turnsToVisibilityCheck = 0;
    int editorOwedMs = 0;
    // The bypass changed while the window could not be seen: the dimming is drawn when it can.
    bool bypassRepaintOwed = false;

    TheOrvaneAudioProcessor& orvaneProcessor;
    // Every child without a look-and-feel of its own draws with this one.
    OrvaneLookAndFeel lookAndFeel;

public:
    TogglingTooltipWindow tooltipWindow { this };
    TopBarComponent topBar;
    OrvaneResponseGraphComponent responseGraph;
    OutputMeterBridge outputMeter;
    StageStripComponent stageStrip;
    StageInspectorComponent stageInspector;
    FocusSpreadComponent focusSpread;
    DriftModuleComponent driftModule;
    SidechainModuleComponent sidechainModule;

private:
    // Built hidden, see-through to clicks and always on top; added after every
    // panel so that the editor's bounds limit where the bubble goes.
    OrvaneValueMagnifier valueMagnifier;

public:
    // Hidden until the top bar's about button shows it.
    AboutOverlay aboutOverlay;
    // The ring round whichever control the keyboard focused.
    KeyboardFocusIndicator focusIndicator { *this };
    // The window manager's limits of the app's own window (the Standalone), and where
    // that window opens.
    WindowManagerSizeLimits windowManagerLimits { *this };
    AppWindowPlacement windowPlacement { *this };
    bool ownsItsWindow = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TheOrvaneAudioProcessorEditor)
};

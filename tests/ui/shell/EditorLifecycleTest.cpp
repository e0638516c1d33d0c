#include "params/OrvaneParamIDs.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/shell/PluginEditor.h"

using namespace EditorTest;
using Editor = TheOrvaneAudioProcessorEditor;

namespace
{
struct EditorLifecycle : ProcessorFixture
{
    std::unique_ptr<Editor> open()
    {
        return std::unique_ptr<Editor> (dynamic_cast<Editor*> (processor->createEditor()));
    }
};

// Records what the processor's switches said when a component went.
struct DeletionWitness : juce::ComponentListener
{
    TheOrvaneAudioProcessor& processor;
    bool seen = false, analysis = true, liveRecords = true, meters = true;
    double closeTime = -1.0;

    explicit DeletionWitness (TheOrvaneAudioProcessor& p)
        : processor (p)
    {
    }
    void componentBeingDeleted (juce::Component&) override
    {
        seen = true;
        analysis = ProcessorProbe (processor).analysisActive.load();
        liveRecords = ProcessorProbe (processor).chain.stageLiveStatesWanted.load();
        meters = ProcessorProbe (processor).metersActive.load();
        closeTime = ProcessorProbe (processor).lastEditorCloseTime;
    }
};

// Puts a service of the test's own behind the editor's update lookup.
struct ScopedUpdateService
{
    KavrinUpdate::Service service;
    int lookups = 0;
    std::function<KavrinUpdate::Service*(const KavrinUpdate::ProductConfig&)> previous = Editor::updateServiceLookup();

    explicit ScopedUpdateService (const KavrinUpdate::ProductConfig& config)
        : service (config)
    {
        Editor::updateServiceLookup() = [this] (const KavrinUpdate::ProductConfig&)
        {
            ++lookups;
            return &service;
        };
    }
    ~ScopedUpdateService() { Editor::updateServiceLookup() = previous; }
};
} // namespace

TEST_F (EditorLifecycle, ClosingSwitchesTheFeedsOffBeforeAnyChildGoes)
{
    auto editor = open();
    DeletionWitness witness (*processor);
    // The About overlay is the last member built, so the first child to go.
    editor->aboutOverlay.addComponentListener (&witness);
    const auto before = Editor::nowSeconds();
    editor.reset();

    ASSERT_TRUE (witness.seen);
    EXPECT_FALSE (witness.analysis);
    EXPECT_FALSE (witness.liveRecords);
    EXPECT_FALSE (witness.meters);
    EXPECT_GE (witness.closeTime, before);
}

TEST_F (EditorLifecycle, WindowSizeLimitsAndDefault)
{
    auto editor = open();
    EXPECT_EQ (editor->getWidth(), 1280);
    EXPECT_EQ (editor->getHeight(), 772);
    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 1240);
    EXPECT_EQ (limits->getMaximumWidth(), 1700);
    EXPECT_EQ (limits->getMinimumHeight(), 772);
    EXPECT_EQ (limits->getMaximumHeight(), 1300);
    EXPECT_TRUE (editor->isResizable());
}

TEST_F (EditorLifecycle, TooltipSwitchOffShowsNoTip)
{
    auto editor = open();
    auto& tips = editor->tooltipWindow;
    auto& button = editor->topBar.aboutButton;
    // On, the window asks as the framework's own does (which also wants the
    // process in front); off, it shows nothing; the switch is read at every lookup.
    EXPECT_TRUE (tips.tipsAllowed());
    EXPECT_EQ (tips.getTipFor (button), tips.juce::TooltipWindow::getTipFor (button));
    ProcessorProbe (*processor).tooltipsEnabled = false;
    EXPECT_FALSE (tips.tipsAllowed());
    EXPECT_EQ (tips.getTipFor (button), "");
    ProcessorProbe (*processor).tooltipsEnabled = true;
    EXPECT_TRUE (tips.tipsAllowed());
    EXPECT_EQ (tips.getTipFor (button), tips.juce::TooltipWindow::getTipFor (button));
}

TEST_F (EditorLifecycle, SelectionHasOneRoadThroughTheStrip)
{
    auto editor = open();
    auto& strip = editor->stageStrip;

    // A node press selects the card first, then everything that shows one stage.
    editor->responseGraph.onStageSelected (2);
    EXPECT_EQ (strip.getSelectedIndex(), 2);
    EXPECT_EQ (editor->stageInspector.getSelectedStage(), 2);
    EXPECT_EQ (editor->responseGraph.getSelectedStage(), 2);
    EXPECT_EQ (editor->sidechainModule.getSelectedStage(), 2);

    // Pressing the selected node again runs the road again without changing a card.
    int selections = 0;
    const auto road = strip.onStageSelected;
    strip.onStageSelected = [&] (int i)
    {
        ++selections;
        road (i);
    };
    editor->responseGraph.onStageSelected (2);
    EXPECT_EQ (selections, 1);
    EXPECT_EQ (strip.getSelectedIndex(), 2);

    // Out-of-range indices from the graph change nothing; from the strip they reach
    // neither the inspector nor the graph.
    for (const int index : { 8, -1 })
    {
        editor->responseGraph.onStageSelected (index);
        strip.onStageSelected (index);
        EXPECT_EQ (strip.getSelectedIndex(), 2);
        EXPECT_EQ (editor->stageInspector.getSelectedStage(), 2);
        EXPECT_EQ (editor->responseGraph.getSelectedStage(), 2);
        EXPECT_EQ (editor->sidechainModule.getSelectedStage(), 2);
    }
    EXPECT_EQ (selections, 3);
}

TEST_F (EditorLifecycle, InspectorsMotion2ViewReachesTheGraph)
{
    auto editor = open();
    EXPECT_FALSE (editor->responseGraph.isM2ViewActive());
    editor->stageInspector.onM2ViewChanged (true);
    EXPECT_TRUE (editor->responseGraph.isM2ViewActive());
    editor->stageInspector.onM2ViewChanged (false);
    EXPECT_FALSE (editor->responseGraph.isM2ViewActive());
}

// The check is asked for once per window on its 45th tick and runs once per process:
// a second window finds it done and shows the newer version without a second start.
TEST_F (EditorLifecycle, UpdateNoticeFromOneCheckReachesEveryWindowOnce)
{
    auto manifest = juce::File::createTempFile (".json");
    manifest.replaceWithText ("{\"product\": \"the-orvane\", \"latestStable\": \"1.0.5\"}");
    ScopedUpdateService update (
        { "the-orvane", juce::URL (manifest).toString (false), "https://example.invalid/notes.html", "1.0.4" });

    auto first = open();
    tick (*first, 44);
    EXPECT_EQ (update.service.state.load(), KavrinUpdate::idle);
    tick (*first);
    EXPECT_NE (update.service.state.load(), KavrinUpdate::idle);
    for (int i = 0; i < 400 && update.service.state.load() == KavrinUpdate::running; ++i)
        juce::Thread::sleep (5);
    ASSERT_EQ (update.service.state.load(), KavrinUpdate::newer);
    tick (*first);
    EXPECT_TRUE (first->updateNoticeShown);
    EXPECT_TRUE (first->topBar.updateBadge.isVisible());
    EXPECT_TRUE (first->topBar.updateBadge.isEnabled());
    EXPECT_EQ (first->topBar.updateUrl, "https://example.invalid/notes.html");
    EXPECT_TRUE (first->aboutOverlay.updateAvailable);
    EXPECT_EQ (first->aboutOverlay.latestVersionText, "1.0.5");

    // Shown once: later ticks stop asking.
    const auto lookups = update.lookups;
    tick (*first, 10);
    EXPECT_EQ (update.lookups, lookups);

    auto second = open();
    EXPECT_FALSE (second->topBar.updateBadge.isVisible());
    tick (*second, 45);
    EXPECT_EQ (update.service.state.load(), KavrinUpdate::newer) << "the second start found it done";
    EXPECT_TRUE (second->topBar.updateBadge.isVisible());
    EXPECT_EQ (second->aboutOverlay.latestVersionText, "1.0.5");
    manifest.deleteFile();
}

// The about button opens the card in front of every panel, also when it is open already
// and a panel was brought in front of it since; CLOSE hides it.
TEST_F (EditorLifecycle, AboutOpensInFrontEvenWhenAlreadyOpen)
{
    auto editor = open();
    const auto inFrontOfEveryPanel = [&]
    {
        const auto about = editor->getIndexOfChildComponent (&editor->aboutOverlay);
        for (juce::Component* panel : std::initializer_list<juce::Component*> {
                 &editor->topBar, &editor->responseGraph, &editor->outputMeter, &editor->stageStrip,
                 &editor->stageInspector, &editor->focusSpread, &editor->driftModule, &editor->sidechainModule })
            if (editor->getIndexOfChildComponent (panel) > about)
                return false;
        return true;
    };
    ASSERT_FALSE (editor->aboutOverlay.isVisible());

    editor->topBar.onAboutClicked();
    EXPECT_TRUE (editor->aboutOverlay.isVisible());
    EXPECT_TRUE (inFrontOfEveryPanel());

    editor->stageInspector.toFront (false);
    ASSERT_FALSE (inFrontOfEveryPanel());
    editor->topBar.onAboutClicked();
    EXPECT_TRUE (editor->aboutOverlay.isVisible());
    EXPECT_TRUE (inFrontOfEveryPanel());

    editor->aboutOverlay.onClose();
    EXPECT_FALSE (editor->aboutOverlay.isVisible());
}

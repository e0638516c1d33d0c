// The editor in a real window on the display, as a user meets it: while the window
// cannot be seen (minimised, hidden by the framework or behind a host's back, or
// covered by another window) the editor's tick gives its panels no turns and nothing
// is repainted; on the turn that sees the window again every panel is current.
//
// These tests cover windows with others and so run on a display of their own (see
// tests/CMakeLists.txt), where no other test's window can lie over theirs.

#include "presets/FactoryPresetRegistry.h"
#include "support/DesktopWindowActions.h"
#include "support/EditorTestSupport.h"
#include "support/ProcessorProbe.h"
#include "ui/graph/ResponseGraphProbe.h"
#include "host/WindowPixels.h"
#include "ui/shell/PluginEditor.h"

#include <functional>

using namespace EditorTest;
using Editor = TheOrvaneAudioProcessorEditor;

namespace
{
// A window of the test's own: black, opaque.
struct PlainWindow : juce::Component
{
    PlainWindow() { setOpaque (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// Lies over the whole editor, takes no clicks and draws nothing: every repaint of any
// part of the editor paints it too.
struct PaintCounter : juce::Component
{
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

// Every running timer of a component under the editor, by class name: the editor's
// one tick drives the panels, so none runs one of its own.
void collectRunningTimers (juce::Component& c, juce::StringArray& names)
{
    if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
        names.add (typeid (c).name());
    for (auto* child : c.getChildren())
        collectRunningTimers (*child, names);
}

juce::StringArray runningTimersUnder (Editor& editor)
{
    juce::StringArray names;
    for (auto* child : editor.getChildren())
        collectRunningTimers (*child, names);
    return names;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    for (int waited = 0; waited < timeoutMs; ++waited)
    {
        if (condition())
            return true;
        pumpMessages (1);
    }
    return condition();
}

// How the window stops being seen and comes back, and in which window the editor sits:
// a top-level window holding it as a child (as the Standalone app's), or a host's
// window holding the editor's own window inside it (as a plug-in's).
struct WayOutOfSight
{
    const char* name;
    bool hosted;
    std::function<void (juce::Component&window)> hide, show;
};

std::unique_ptr<PlainWindow> cover;

const WayOutOfSight kWays[] = {
    // A window manager marks the window iconic and unmaps it (the framework reads the
    // mark only where a window manager made its name known before the program started).
    { "Minimised", false,
      [] (juce::Component& w)
      {
          DesktopWindowActions::setIconic (w.getWindowHandle(), true);
          DesktopWindowActions::setMapped (w.getWindowHandle(), false);
      },
      [] (juce::Component& w)
      {
          DesktopWindowActions::setMapped (w.getWindowHandle(), true);
          DesktopWindowActions::setIconic (w.getWindowHandle(), false);
      } },
    { "HiddenByTheFramework", false, [] (juce::Component& w) { w.setVisible (false); },
      [] (juce::Component& w) { w.setVisible (true); } },
    { "HostUnmapsItsWindow", true,
      [] (juce::Component& w) { DesktopWindowActions::setMapped (w.getWindowHandle(), false); },
      [] (juce::Component& w) { DesktopWindowActions::setMapped (w.getWindowHandle(), true); } },
    { "CoveredByAnotherWindow", false,
      [] (juce::Component& w)
      {
          cover = std::make_unique<PlainWindow>();
          cover->setBounds (w.getScreenBounds().expanded (20));
          cover->addToDesktop (0);
          cover->setVisible (true);
          cover->toFront (false);
      },
      [] (juce::Component&) { cover.reset(); } },
};

struct EditorWindowSeen : ProcessorFixture, ::testing::WithParamInterface<WayOutOfSight>
{
    void SetUp() override
    {
        if (! prepareDisplayAsAHostWould())
            GTEST_SKIP() << "no display";
        ProcessorFixture::SetUp();
        // Four stages moving: live curves, their ticks and the spectrum change with the audio.
        const auto xml = FactoryPresetRegistry::getXmlForKey ("Orbit Array");
        ASSERT_TRUE (xml.has_value());
        processor->getPresetManager().loadPreset (*xml, OrvanePresets::PresetOrigin::factory, "Orbit Array",
                                                  "Orbit Array");
        renderBlocks (40);

        editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
        editor->addAndMakeVisible (paintCounter);
        paintCounter.setBounds (editor->getLocalBounds());

        window.setBounds (120, 160, editor->getWidth(), editor->getHeight());
        window.addToDesktop (0);
        window.setVisible (true);
        if (GetParam().hosted)
        {
            editor->addToDesktop (0, window.getWindowHandle());
            editor->setVisible (true);
        }
        else
        {
            window.addAndMakeVisible (*editor);
        }
    }

    void TearDown() override
    {
        cover.reset();
        editor.reset();
        window.removeFromDesktop();
        pumpMessages (20);
        if (processor != nullptr)
            ProcessorFixture::TearDown();
    }

    PlainWindow window;
    PaintCounter paintCounter;
    std::unique_ptr<Editor> editor;
};
} // namespace

TEST_P (EditorWindowSeen, PanelsStandStillOutOfSightAndAreCurrentOnTheTickThatSeesTheWindowAgain)
{
    auto& graph = editor->responseGraph;
    auto& meter = editor->outputMeter;

    // Seen: the panels take their turns, and the meter shows the loud audio. No panel
    // runs a timer of its own.
    ASSERT_TRUE (waitFor ([&] { return editor->windowSeen(); }));
    EXPECT_EQ (runningTimersUnder (*editor), juce::StringArray());
    renderBlocks (4, 0.5f);
    ASSERT_TRUE (waitFor ([&] { return meter.channels[0].levelDb > -12.0f; }));

    // Out of sight: within a few turns the panels get none, and from then on neither
    // audio nor time makes any panel work or anything repaint.
    GetParam().hide (window);
    ASSERT_TRUE (waitFor ([&] { return ! editor->windowSeen(); }));
    pumpMessages (100);
    const auto paints = paintCounter.paints;
    const auto graphRepaints = graph.getTickRepaints();
    const auto curveBuilds = graph.getBuildCounters().stageCurveBuilds;
    const auto meterRepaints = meter.tickRepaints;
    const auto shownViews = ResponseGraphProbe (graph).views();
    for (int i = 0; i < 10; ++i)
    {
        renderBlocks (8, 0.5f);
        pumpMessages (40);
    }
    EXPECT_EQ (paintCounter.paints, paints) << "something was painted out of sight";
    EXPECT_EQ (graph.getTickRepaints(), graphRepaints);
    EXPECT_EQ (graph.getBuildCounters().stageCurveBuilds, curveBuilds);
    EXPECT_EQ (meter.tickRepaints, meterRepaints);
    EXPECT_TRUE (ResponseGraphProbe (graph).views() == shownViews);
    EXPECT_TRUE (editor->isTimerRunning());

    // Back in sight: on the very turn of the message loop that sees the window, the graph
    // shows what the engine does now, and the meter holds nothing of the loud spell
    // before (its peaks were taken and dropped while out of sight).
    const auto& records = ProcessorProbe (*processor).chain.stageLiveStates;
    const auto recordsShown = [&] (const std::array<ResponseGraphStageView, 8>& views)
    {
        int compared = 0;
        for (size_t s = 0; s < views.size(); ++s)
        {
            if ((records[s].valid.load() & 1u) == 0)
                continue;
            ++compared;
            if (views[s].liveFrequencyHz != records[s].frequencyHz.load()
                || views[s].liveGainDb != records[s].gainDb.load())
                return false;
        }
        return compared > 0;
    };
    ASSERT_FALSE (recordsShown (shownViews)) << "the motion moved the stages meanwhile";
    GetParam().show (window);
    ASSERT_TRUE (waitFor ([&] { return editor->windowSeen(); }));
    EXPECT_TRUE (recordsShown (ResponseGraphProbe (graph).views()));
    EXPECT_GT (graph.getTickRepaints(), graphRepaints);
    EXPECT_EQ (meter.channels[0].levelDb, OutputMeterBridge::kFloorDb);
    EXPECT_EQ (meter.channels[0].holdDb, OutputMeterBridge::kFloorDb);

    // And it draws again: the window is painted, the meter follows the audio.
    EXPECT_TRUE (waitFor ([&] { return paintCounter.paints > paints; }));
    renderBlocks (4, 0.5f);
    EXPECT_TRUE (waitFor ([&] { return meter.channels[0].levelDb > -12.0f; }));
}

struct EditorWindowSeenBeforeShowing : ProcessorFixture
{
};

INSTANTIATE_TEST_SUITE_P (Ways, EditorWindowSeen, ::testing::ValuesIn (kWays),
                          [] (const ::testing::TestParamInfo<WayOutOfSight>& way) { return way.param.name; });

// An editor that was never put on the screen (a host that has not shown it yet) keeps
// its panels still; its own tick still runs, and the first look at a window starts them.
TEST_F (EditorWindowSeenBeforeShowing, PanelsStandStillUntilTheWindowIsFirstSeen)
{
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (processor->createEditor()));
    auto& meter = editor->outputMeter;
    renderBlocks (8, 0.5f);
    pumpMessages (200);
    EXPECT_FALSE (editor->windowSeen());
    EXPECT_EQ (meter.channels[0].levelDb, OutputMeterBridge::kFloorDb);
    EXPECT_TRUE (editor->isTimerRunning());

    if (! prepareDisplayAsAHostWould())
        GTEST_SKIP() << "no display";
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (waitFor ([&] { return editor->windowSeen(); }));
    renderBlocks (8, 0.5f);
    EXPECT_TRUE (waitFor ([&] { return meter.channels[0].levelDb > -12.0f; }));
}

// A size the window took from outside while the framework's connection had read the
// server's events into Xlib's queue (its paint path does so between turns), leaving the
// connection's descriptor quiet: the Standalone kept its old size after a window
// manager's resize until the pointer moved. The editor's tick takes the event up.
TEST_F (EditorWindowSeenBeforeShowing, TakesUpASizeWaitingInTheDisplayQueue)
{
    if (! prepareDisplayAsAHostWould())
        GTEST_SKIP() << "no display";
    std::unique_ptr<Editor> editor (dynamic_cast<Editor*> (processor->createEditor()));
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_TRUE (waitFor ([&] { return editor->windowSeen(); }));
    pumpMessages (100);

    ASSERT_TRUE (resizeWindowFromOutside (editor->getWindowHandle(), 1500, 1000));
    ASSERT_TRUE (readEventsIntoFrameworkQueue());
    EXPECT_TRUE (waitFor ([&] { return editor->getWidth() == 1500 && editor->getHeight() == 1000; }, 1000))
        << "the editor stayed " << editor->getWidth() << " x " << editor->getHeight();
}

namespace
{
// A window manager of the test's own on its display (the tests run on one of their own),
// as the Standalone meets one on a desktop: it frames, minimises, restores and resizes
// the window the way a user's clicks make it.
struct WindowManager
{
    WindowManager()
    {
        const juce::File program ("/usr/bin/openbox");
        if (program.existsAsFile() && process.start (program.getFullPathName(), 0))
            juce::Thread::sleep (700);
    }
    ~WindowManager() { process.kill(); }
    bool running() { return process.isRunning(); }

    juce::ChildProcess process;
};

// The app's window: a title bar of its own above the editor, which follows every size
// the window takes within the editor's limits.
struct AppWindow : juce::DocumentWindow
{
    AppWindow()
        : juce::DocumentWindow ("The Orvane", juce::Colours::black, juce::DocumentWindow::minimiseButton, false)
    {
    }
};

struct EditorWindowSeenUnderWindowManager : ProcessorFixture
{
    void SetUp() override
    {
        if (! prepareDisplayAsAHostWould())
            GTEST_SKIP() << "no display";
        if (! windowManager.running())
            GTEST_SKIP() << "no window manager";
        ProcessorFixture::SetUp();
        const auto xml = FactoryPresetRegistry::getXmlForKey ("Orbit Array");
        ASSERT_TRUE (xml.has_value());
        processor->getPresetManager().loadPreset (*xml, OrvanePresets::PresetOrigin::factory, "Orbit Array",
                                                  "Orbit Array");
        renderBlocks (40);
        editor.reset (dynamic_cast<Editor*> (processor->createEditor()));
        window.setContentNonOwned (editor.get(), true);
        window.setResizable (true, false);
        window.setTopLeftPosition (40, 40);
        window.addToDesktop();
        window.setVisible (true);
    }

    void TearDown() override
    {
        window.clearContentComponent();
        editor.reset();
        window.removeFromDesktop();
        pumpMessages (20);
        if (processor != nullptr)
            ProcessorFixture::TearDown();
    }

    // Plays while the message loop runs, as the audio thread would.
    void play (int milliseconds)
    {
        for (int spent = 0; spent < milliseconds; spent += 20)
        {
            renderBlocks (2);
            pumpMessages (20);
        }
    }

    WindowManager windowManager;
    AppWindow window;
    std::unique_ptr<Editor> editor;
};
} // namespace

namespace
{
// How many pixels of two pictures of one area differ by more than `tolerance` in a
// channel: the renderer's edge smoothing may come out a level apart in another repaint
// area, a stale picture differs by far more.
int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                || std::abs (p.getBlue() - q.getBlue()) > tolerance)
                ++differing;
        }
    return differing;
}

// The window's picture of an area once it held still for a few ticks (at most 3 s).
std::optional<juce::Image> settledPicture (juce::Component& window, juce::Rectangle<int> area)
{
    std::optional<juce::Image> last;
    for (int waited = 0, held = 0; waited < 3000 && held < 4; waited += 80)
    {
        pumpMessages (80);
        auto now = readWindowArea (window.getWindowHandle(), area);
        held = now && last && now->getBounds() == last->getBounds() && differingPixels (*now, *last, 0) == 0 ? held + 1
                                                                                                             : 0;
        last = std::move (now);
    }
    return last;
}
} // namespace

// The preset menu lies over the editor and closes by a pick, by Escape and by a click
// outside it: each time, what the window shows where the menu was equals a fresh paint.
TEST_F (EditorWindowSeenUnderWindowManager, ClosedMenuLeavesNothingOnThePicture)
{
    ASSERT_TRUE (waitFor ([&] { return editor->windowSeen(); }));
    // A menu stays open only while a window of its program has the keyboard focus: the
    // window manager is asked to activate the window.
    DesktopWindowActions::restore (window.getWindowHandle());
    if (! waitFor ([this] { return window.getPeer()->isFocused(); }))
        GTEST_SKIP() << "the window did not get the focus";
    // Still: the same state paints the same picture.
    const auto xml = FactoryPresetRegistry::getXmlForKey ("Init");
    processor->getPresetManager().loadPreset (*xml, OrvanePresets::PresetOrigin::factory, "Init", "Init");
    auto& strip = editor->topBar.presetStrip;
    const auto area = window.getLocalArea (editor.get(), editor->getLocalBounds());
    const auto freshPaint = [&]
    {
        exposeWindow (window.getWindowHandle());
        return settledPicture (window, area);
    };
    const auto menuWindow = [this]() -> juce::Component*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i);
                c != &window && c->isVisible() && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                return c;
        return nullptr;
    };

    const struct
    {
        const char* how;
        std::function<void (juce::Component& menu)> close;
    } ways[] = {
        { "a pick (Save As...)",
          [] (juce::Component& menu)
          {
              menu.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
              menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
          } },
        { "Escape", [] (juce::Component& menu) { menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); } },
        { "a click outside", [] (juce::Component&) { juce::PopupMenu::dismissAllActiveMenus(); } },
    };
    for (const auto& way : ways)
    {
        // On a loaded machine (seen under the sanitizers) the first menu can close by itself
        // while the window manager started for this test settles: it is then opened again,
        // after asking for the focus once more.
        juce::Component* menu = nullptr;
        for (int attempt = 0; attempt < 3 && menu == nullptr; ++attempt)
        {
            if (attempt > 0)
            {
                DesktopWindowActions::restore (window.getWindowHandle());
                waitFor ([this] { return window.getPeer()->isFocused(); });
            }
            strip.getNameButton().onClick();
            ASSERT_TRUE (waitFor ([&] { return menuWindow() != nullptr; }));
            pumpMessages (200);
            menu = menuWindow();
        }
        ASSERT_NE (menu, nullptr);
        way.close (*menu);
        settledPicture (window, area);
        EXPECT_EQ (menuWindow(), nullptr) << "the menu's window stays after " << way.how;
        // The save box a pick opens is part of the picture: closed first, the picture
        // compared is the editor's own.
        for (auto* child : editor->getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                box->dismiss();
        const auto afterBox = settledPicture (window, area);
        const auto fresh = freshPaint();
        ASSERT_TRUE (afterBox.has_value() && fresh.has_value());
        EXPECT_EQ (differingPixels (*afterBox, *fresh, 3), 0) << "after " << way.how;
    }
}

// Round after round of minimise, restore and resize by the window manager while audio
// plays: in every round in which the window can be seen, the editor follows the audio.
TEST_F (EditorWindowSeenUnderWindowManager, MovesInEveryVisibleRoundOfMinimiseRestoreAndResize)
{
    const juce::Point<int> sizes[] = { { 1500, 1030 }, { 1280, 800 }, { 1700, 1330 }, { 1240, 800 } };
    ASSERT_TRUE (waitFor ([&] { return editor->windowSeen(); }));
    auto* handle = window.getWindowHandle();
    juce::StringArray stood;
    int unseenWhileMinimised = 0;
    for (int round = 0; round < 20; ++round)
    {
        DesktopWindowActions::minimise (handle);
        play (200);
        unseenWhileMinimised += editor->windowSeen() ? 0 : 1;
        DesktopWindowActions::restore (handle);
        play (100);
        const auto size = sizes[round % 4];
        DesktopWindowActions::resize (handle, size.x, size.y);
        play (300);

        const auto repaintsBefore = editor->responseGraph.getTickRepaints();
        play (400);
        if (! editor->windowSeen() || editor->responseGraph.getTickRepaints() == repaintsBefore)
            stood.add ("round " + juce::String (round + 1) + (editor->windowSeen() ? "" : " (taken as unseen)"));
    }
    // The rounds did take the window out of sight.
    EXPECT_EQ (unseenWhileMinimised, 20);
    EXPECT_TRUE (stood.isEmpty()) << "the editor stood still while it could be seen in " << stood.joinIntoString (", ");
}

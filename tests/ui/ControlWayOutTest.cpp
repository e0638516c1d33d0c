#include "support/EditorTestSupport.h"
#include "ui/stages/StageInspectorTestSupport.h"

#include "support/ProcessorProbe.h"
#include "ui/graph/DriftModuleComponent.h"
#include "ui/graph/SidechainModuleComponent.h"
#include "ui/shell/PluginEditor.h"
#include "ui/stages/FocusSpreadComponent.h"
#include "ui/stages/StageMixScrubControl.h"
#include "ui/stages/TempoSyncDivisionControl.h"

#include <functional>
#include <memory>
#include <vector>

// Every control that writes a parameter, taken away in the middle of a drag: its
// gestures close, each begin with its end. One table over the controls and the
// ways they are taken away; the scrub boxes also without a parameter, where a
// drag shows the press and writes nothing.

using namespace EditorTest;
namespace ID = OrvaneParamIDs;

namespace
{
using Point = juce::Point<float>;

juce::Point<float> centreOf (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }
juce::String stageId (int stageNumber, const char* suffix) { return ID::stageParam (stageNumber, suffix); }

const juce::String kMix = "stage2_mixPercent";
const juce::String kDivision = "stage3_m1SyncDivision";
constexpr Point kMixPress { 60.0f, 5.0f };
constexpr Point kDivisionCentre { 35.0f, 13.0f };

struct ControlWayOut;

// One drag of a pointer over a control, from the press to where it is left.
struct Drag
{
    juce::Component* control;
    Point from, to;
};

// A control (or the panels holding it) as a test builds it: what holds it, the drags
// it is left in and the gestures they open.
struct Rig
{
    // Destroyed in this order when the control is destroyed.
    std::vector<std::unique_ptr<juce::Component>> owners;
    std::vector<Drag> drags;
    // The gestures open mid-drag; empty when only "some" is known.
    juce::StringArray opens;
    // Checks while the drags are under way.
    std::function<void()> midDrag = [] {};
    // What the owner's next tick does after an ancestor was hidden.
    std::function<void()> refresh = [] {};
    // Checks after the way out, with the spy and (unless destroyed) the first pointer.
    std::function<void (GestureSpy&, Mouse*)> afterwards = [] (GestureSpy&, Mouse*) {};
    // Resizes the owner, where a resize is a way out.
    std::function<void()> resize;
};

enum class Way
{
    destroyed,
    ancestorHidden,
    resized
};

const char* nameOf (Way w)
{
    switch (w)
    {
        case Way::destroyed: return "destroyed";
        case Way::ancestorHidden: return "ancestor hidden";
        case Way::resized: return "resized";
    }
    return "";
}

struct ControlWayOut : ProcessorFixture
{
    std::unique_ptr<PanelHost> host;
    std::unique_ptr<StageInspectorProbe> probe;

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        host = std::make_unique<PanelHost>();
    }

    void TearDown() override
    {
        probe.reset();
        host.reset();
        ProcessorFixture::TearDown();
    }

    // An inspector with Motion 2 on stage 1 (or on the whole chain) and its amount
    // target, so that the knob named is shown.
    Rig inspectorKnob (bool global, const std::function<juce::Slider&()>& knob)
    {
        host->setVisible (true); // the division boxes let go of a drag that is hidden
        auto inspector = std::make_unique<StageInspectorComponent> (processor->apvts, *processor);
        probe = std::make_unique<StageInspectorProbe> (*inspector);
        host->host (*inspector, { 0, 0, 1264, 246 });
        setValue (stageId (1, "_m2Enabled"), global ? 0.0f : 1.0f);
        setValue (stageId (1, "_m2Target"), 4.0f);
        setValue (ID::m2Scope, global ? 1.0f : 0.0f);
        setValue (ID::globalM2Enabled, 1.0f);
        tick (*inspector);

        auto& slider = knob();
        EXPECT_TRUE (slider.isVisible());
        Rig rig;
        rig.drags = { { &slider, centreOf (slider), centreOf (slider) - Point (0.0f, 30.0f) } };
        rig.owners.push_back (std::move (inspector));
        return rig;
    }
};

struct Row
{
    const char* name;
    std::function<Rig (ControlWayOut&)> build;
    std::vector<Way> ways;
};

const Row kRows[] = {
    { "drift rate knob and sidechain depth slider",
      [] (ControlWayOut& t)
      {
          auto drift = std::make_unique<DriftModuleComponent> (t.processor->apvts);
          auto sidechain = std::make_unique<SidechainModuleComponent> (t.processor->apvts);
          t.host->host (*sidechain, { 0, 0, 506, 90 });
          t.host->host (*drift, { 0, 100, 576, 90 });
          Rig rig;
          auto& knob = drift->rate.knob;
          rig.drags = { { &knob, centreOf (knob), centreOf (knob) + Point (0.0f, -30.0f) },
                        { &sidechain->depthSlider, { 40.0f, 8.0f }, { 70.0f, 8.0f } } };
          rig.opens = { ID::driftRateHz, ID::stagePrefixed ("stageSidechainDepthPercent", 1) };
          rig.owners.push_back (std::move (drift));
          rig.owners.push_back (std::move (sidechain));
          return rig;
      },
      { Way::destroyed } },

    { "focus knob",
      [] (ControlWayOut& t)
      {
          auto panel = std::make_unique<FocusSpreadComponent> (t.processor->apvts);
          t.host->host (*panel, { 0, 0, 379, 246 });
          Rig rig;
          rig.drags = { { &panel->focusKnob, { 58.0f, 58.0f }, { 58.0f, 30.0f } } };
          rig.opens = { "focusHz" };
          rig.owners.push_back (std::move (panel));
          return rig;
      },
      { Way::destroyed } },

    { "stage mix bar",
      [] (ControlWayOut& t)
      {
          auto bar = std::make_unique<StageMixScrubControl> (t.processor->apvts, 1);
          t.host->host (*bar, { 20, 60, 120, 10 });
          // Started from a mix set as automation would, out of the undo history.
          t.setValue (kMix, 50.0f);
          t.processor->apvts.copyState();
          ProcessorProbe (*t.processor).undoManager.clearUndoHistory();
          bar->refreshFromState();
          Rig rig;
          rig.drags = { { bar.get(), kMixPress, kMixPress.translated (0.0f, -20.0f) } };
          rig.opens = { kMix };
          auto* shown = bar.get();
          rig.refresh = [shown] { shown->refreshFromState(); }; // the card's next tick
          rig.afterwards = [&t, shown] (GestureSpy& spy, Mouse* m)
          {
              if (m == nullptr)
                  return;
              EXPECT_FALSE (shown->isPressed());
              t.host->setVisible (true);
              m->dragTo (kMixPress.translated (0.0f, -40.0f)); // the rest of the abandoned drag
              EXPECT_EQ (spy.begins (kMix), 1);
          };
          rig.owners.push_back (std::move (bar));
          return rig;
      },
      { Way::destroyed, Way::ancestorHidden } },

    { "tempo division box",
      [] (ControlWayOut& t)
      {
          auto box = std::make_unique<TempoSyncDivisionControl>();
          t.host->host (*box, { 100, 10, 70, 26 });
          box->setParameter (&t.parameter (kDivision));
          Rig rig;
          rig.drags = { { box.get(), kDivisionCentre, kDivisionCentre.translated (0.0f, -30.0f) } };
          rig.opens = { kDivision };
          rig.owners.push_back (std::move (box));
          return rig;
      },
      { Way::destroyed } },

    { "inspector offset knob",
      [] (ControlWayOut& t)
      {
          return t.inspectorKnob (false, [&t]() -> juce::Slider& { return t.probe->set (0).offset.knob; });
      },
      { Way::destroyed } },
    { "inspector Motion 2 rate knob",
      [] (ControlWayOut& t)
      {
          return t.inspectorKnob (false, [&t]() -> juce::Slider& { return t.probe->set (0).rate.knob; });
      },
      { Way::destroyed } },
    { "inspector Motion 2 amount depth knob",
      [] (ControlWayOut& t)
      {
          return t.inspectorKnob (false, [&t]() -> juce::Slider& { return t.probe->set (0).depth.knob; });
      },
      { Way::destroyed } },
    { "inspector global Motion 2 depth knob",
      [] (ControlWayOut& t)
      {
          return t.inspectorKnob (true, [&t]() -> juce::Slider& { return t.probe->globalDepth().knob; });
      },
      { Way::destroyed } },
    { "inspector output knob",
      [] (ControlWayOut& t)
      {
          return t.inspectorKnob (false, [&t]() -> juce::Slider& { return t.probe->output().knob; });
      },
      { Way::destroyed } },

    { "graph node in the editor, switching its stage on",
      [] (ControlWayOut& t)
      {
          t.setValue (stageId (3, "_enabled"), 0.0f);
          t.setValue (stageId (3, "_octaveOffset"), 2.0f);
          auto editor = std::unique_ptr<juce::AudioProcessorEditor> (t.processor->createEditor());
          auto& orvane = dynamic_cast<TheOrvaneAudioProcessorEditor&> (*editor);
          auto& graph = orvane.responseGraph;
          tick (graph);
          const auto start = graph.getNodeCentre (2);
          Rig rig;
          rig.drags = { { &graph, start, start + Point (30.0f, -30.0f) } };
          // A press on a node selects the stage everywhere through the strip.
          auto* strip = &orvane.stageStrip;
          rig.midDrag = [strip] { EXPECT_EQ (strip->getSelectedIndex(), 2); };
          auto* shown = editor.get();
          rig.resize = [shown] { shown->setSize (1400, 860); };
          rig.afterwards = [] (GestureSpy& spy, Mouse*) { EXPECT_EQ (spy.begins (stageId (3, "_enabled")), 1); };
          rig.owners.push_back (std::move (editor));
          return rig;
      },
      { Way::destroyed, Way::resized } },
};
} // namespace

TEST_F (ControlWayOut, DestroyedHiddenOrResizedMidDragClosesEveryGestureOnce)
{
    for (const auto& row : kRows)
    {
        for (const auto way : row.ways)
        {
            SCOPED_TRACE (juce::String (row.name) + ", " + nameOf (way));
            // Each case on a fresh processor: no case sees what another one moved.
            host.reset();
            ProcessorFixture::TearDown();
            ProcessorFixture::SetUp();
            host = std::make_unique<PanelHost>();
            auto rig = row.build (*this);
            GestureSpy spy (*processor);

            std::vector<std::unique_ptr<Mouse>> pointers;
            for (const auto& d : rig.drags)
            {
                ASSERT_TRUE (d.control->isVisible());
                pointers.push_back (std::make_unique<Mouse> (*d.control));
                pointers.back()->press (d.from);
                pointers.back()->dragTo (d.to);
            }
            rig.midDrag();
            const auto open = spy.openGestures();
            if (rig.opens.isEmpty())
                ASSERT_FALSE (open.isEmpty());
            else
                ASSERT_EQ (open, rig.opens);

            switch (way)
            {
                case Way::destroyed:
                    pointers.clear();
                    probe.reset();
                    for (auto& owner : rig.owners)
                        owner.reset();
                    break;
                case Way::ancestorHidden:
                    host->setVisible (false);
                    rig.refresh();
                    break;
                case Way::resized: rig.resize(); break;
            }
            EXPECT_TRUE (spy.allClosed());
            rig.afterwards (spy, pointers.empty() ? nullptr : pointers.front().get());
            EXPECT_TRUE (spy.allClosed());

            probe.reset();
            pointers.clear();
            rig.owners.clear();
        }
    }
}

// A scrub box without its parameter: a press shows, and a drag, a double click or a
// wheel step writes nothing and leaves the box as it was.
TEST_F (ControlWayOut, WithoutAParameterAScrubBoxOnlyShowsThePress)
{
    struct Unbound
    {
        const char* name;
        std::function<std::unique_ptr<ParameterScrubControl> (ControlWayOut&)> build;
        Point press;
        float dragUp;
        bool wheel;
        std::function<void (ParameterScrubControl&)> expectUnchanged;
    };
    const Unbound rows[] = {
        { "stage mix bar of a ninth stage",
          [] (ControlWayOut& t) { return std::make_unique<StageMixScrubControl> (t.processor->apvts, 8); }, kMixPress,
          50.0f, false,
          [] (ParameterScrubControl& c)
          { EXPECT_FLOAT_EQ (dynamic_cast<StageMixScrubControl&> (c).getDisplayValue(), 100.0f); } },
        { "tempo division box never bound",
          [] (ControlWayOut&) { return std::make_unique<TempoSyncDivisionControl>(); }, kDivisionCentre, 40.0f, true,
          [] (ParameterScrubControl& c)
          { EXPECT_EQ (dynamic_cast<TempoSyncDivisionControl&> (c).getDivisionIndex(), 8); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        GestureSpy spy (*processor);
        auto control = row.build (*this);
        host->host (*control, { 20, 80, 120, 26 });
        Mouse m (*control);
        m.press (row.press);
        EXPECT_TRUE (control->isPressed());
        m.dragTo (row.press.translated (0.0f, -row.dragUp));
        m.releaseWhereDragged();
        m.doubleClick (row.press);
        if (row.wheel)
            m.wheel (row.press, 1.0f);
        row.expectUnchanged (*control);
        EXPECT_EQ (spy.totalBegins(), 0);
        EXPECT_EQ (spy.totalChanges(), 0);
    }
}

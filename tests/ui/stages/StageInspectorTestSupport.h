/*
 * Gives the stage inspector tests access to the component's inner controls and a fixture that
 * builds the inspector over a prepared processor. The probe hands out references to the live
 * controls, so a test acts on the real widgets. A test selects a stage, runs a pass, pokes a
 * control, and compares the set of parameter ids the poke changed with the set it expects, which
 * shows what the control is bound to at that moment.
 */
#pragma once

#include "params/OrvaneParamIDs.h"
#include "support/EditorTestSupport.h"
#include "ui/stages/StageInspectorComponent.h"

#include <functional>
#include <memory>
#include <set>

// Reaches the inspector's controls and binding records from the tests.
class StageInspectorProbe
{
public:
    using Set = StageInspectorComponent::StageControlSet;

    explicit StageInspectorProbe (StageInspectorComponent& inspectorToProbe)
        : inspector (inspectorToProbe)
    {
    }

    // The index goes straight into controlSets, so it counts from zero and must belong to an
    // existing set.
    Set& set (int stageIndex) const { return inspector.controlSets[(size_t) stageIndex]; }

    ScopeSegmentedControl& modScope() const { return inspector.modScopeControl; }
    ScopeSegmentedControl& m2Scope() const { return inspector.m2ScopeControl; }
    ScopeSegmentedControl& driveScope() const { return inspector.driveScopeControl; }

    LabelledKnob& globalDrive() const { return inspector.globalDrive; }
    LabelledKnob& globalRate() const { return inspector.globalRate; }
    LabelledKnob& globalDepth() const { return inspector.globalDepth; }
    TempoSyncToggleControl& globalSync() const { return inspector.globalSyncToggle; }
    TempoSyncDivisionControl& globalDivision() const { return inspector.globalDivisionControl; }
    juce::Label& globalSourceCaption() const { return inspector.globalSourceCaption; }
    KavrinComboBox& globalSource() const { return inspector.globalSourceCombo; }
    StageInspectorComponent::M2Switch& globalM2() const { return inspector.globalM2Toggle; }

    LabelledKnob& mix() const { return inspector.mix; }
    LabelledKnob& output() const { return inspector.output; }

    juce::Rectangle<int> headerBounds() const { return inspector.headerBounds; }
    juce::Rectangle<int> motionRowBounds() const { return inspector.motionRowBounds; }

    int attachmentsMade() const { return inspector.attachmentsMade; }

private:
    // Not owned: the inspector has to outlive the probe, so the fixture resets the probe first.
    StageInspectorComponent& inspector;
};

namespace StageInspectorTest
{
// An inspector at the editor's default size (1264 x 246) in a panel host, over
// a prepared processor.
struct Fixture : EditorTest::ProcessorFixture
{
    std::unique_ptr<EditorTest::PanelHost> host;
    std::unique_ptr<StageInspectorComponent> inspector;
    std::unique_ptr<StageInspectorProbe> probe;

    void SetUp() override
    {
        // The base goes first because the inspector is built from its processor.
        ProcessorFixture::SetUp();
        host = std::make_unique<EditorTest::PanelHost>();
        // Shown as the editor is: the division boxes let go of a drag that is hidden.
        host->setVisible (true);
        inspector = std::make_unique<StageInspectorComponent> (processor->apvts, *processor);
        probe = std::make_unique<StageInspectorProbe> (*inspector);
        host->host (*inspector, { 0, 0, 1264, 246 });
    }

    void TearDown() override
    {
        // Undone in reverse order: the probe refers to the inspector, and the inspector was built
        // on the processor and its parameter tree, so the processor goes last.
        probe.reset();
        inspector.reset();
        host.reset();
        ProcessorFixture::TearDown();
    }

    // One refresh tick: the whole layout and binding pass.
    void pass() { EditorTest::tick (*inspector); }

    void select (int stageIndex) { inspector->setSelectedStage (stageIndex); }

    // Looks up the selection at the time of the call, so a reference taken before select() still
    // means the earlier stage's set.
    StageInspectorProbe::Set& shown() const { return probe->set (inspector->getSelectedStage()); }

    static juce::String stageId (int stageNumber, const char* suffix)
    {
        return OrvaneParamIDs::stageParam (stageNumber, suffix);
    }

    // The parameters a poke of a control writes (moving it away and back).
    std::set<juce::String> written (const std::function<void()>& poke)
    {
        // The spy lives only for this call, so earlier changes are not counted. An entry "change
        // x" yields "x", other entries are dropped, and the set folds the move away and back into
        // one id.
        EditorTest::GestureSpy spy (*processor);
        poke();
        std::set<juce::String> ids;
        for (const auto& event : spy.log())
            if (event.startsWith ("change "))
                ids.insert (event.fromFirstOccurrenceOf (" ", false, false));
        return ids;
    }

    std::set<juce::String> writtenBy (juce::Slider& s)
    {
        return written (
            [&s]
            {
                // Setting a slider to the value it already has notifies nobody, so the far value
                // must differ: a slider at its maximum goes to its minimum, any other goes to its
                // maximum. The synchronous notification makes the write land before the log is
                // read.
                const auto old = s.getValue();
                s.setValue (old == s.getMaximum() ? s.getMinimum() : s.getMaximum(), juce::sendNotificationSync);
                s.setValue (old, juce::sendNotificationSync);
            });
    }

    std::set<juce::String> writtenBy (juce::ComboBox& c)
    {
        return written (
            [&c]
            {
                // Index 0 goes to 1 and any other index goes to 0, so the selection really
                // changes, given a list of at least two items.
                const auto old = c.getSelectedItemIndex();
                c.setSelectedItemIndex (old == 0 ? 1 : 0, juce::sendNotificationSync);
                c.setSelectedItemIndex (old, juce::sendNotificationSync);
            });
    }

    std::set<juce::String> writtenBy (juce::Button& b)
    {
        return written (
            [&b]
            {
                // Two flips leave the button in its first state.
                b.setToggleState (! b.getToggleState(), juce::sendNotificationSync);
                b.setToggleState (! b.getToggleState(), juce::sendNotificationSync);
            });
    }

    // Comparing with a whole set also catches a control that writes a second parameter besides the
    // right one.
    static std::set<juce::String> only (const juce::String& id) { return { id }; }

    // In the component's own coordinates, not the host's.
    static juce::Point<float> centreOf (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }
};
} // namespace StageInspectorTest

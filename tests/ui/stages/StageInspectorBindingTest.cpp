/*
 * Checks which parameter the stage inspector's controls write, and how captions, dimming, tips and
 * readouts follow scope, layer, target and source. A typical test sets parameters, calls pass() so
 * the inspector catches up, then pokes a control and compares the ids it wrote with the expected
 * set. Stage controls come in one set per stage, while the global twins are shared by the stages
 * and reached through the probe. Rebinding after a parameter change waits for a pass; a selection
 * or a click needs no separate pass here, and readouts follow their values directly.
 */
#include "StageInspectorTestSupport.h"
#include "support/ProcessorProbe.h"

using namespace EditorTest;
using StageInspectorTest::Fixture;
namespace ID = OrvaneParamIDs;

namespace
{
// The framework keeps opacity as a byte: 0.5 comes back as 127/255 or 128/255.
bool halfAlpha (const juce::Component& c) { return std::abs (c.getAlpha() - 0.5f) < 0.01f; }
// An exact comparison works at this end: full opacity is 255/255, which is exactly 1, so the byte
// loses nothing.
bool fullAlpha (const juce::Component& c) { return c.getAlpha() == 1.0f; }

struct StageInspectorBinding : Fixture
{
    // Exactly one of a stage control and its global twin is shown.
    template <typename Control>
    static Control& visibleOf (Control& stageControl, Control& globalTwin, bool twinExpected)
    {
        // The first check catches both being shown or both hidden, the second the wrong one being
        // shown. The control returned is chosen by what is on screen, not by the expectation, so
        // the checks that follow describe what a user would touch.
        EXPECT_NE (stageControl.isVisible(), globalTwin.isVisible());
        EXPECT_EQ (globalTwin.isVisible(), twinExpected);
        return globalTwin.isVisible() ? globalTwin : stageControl;
    }
};

// The depth knob's tip depends on two choices: the target decides between a frequency swing and a
// signed amount, the scope between this stage and the shared value. That gives the four texts
// below.
const juce::String kFrequencyTipStage = "Sets this stage's maximum absolute frequency swing, up to 4000 Hz.";
const juce::String kAmountTipStage =
    "Sets this stage's signed movement amount for the selected target, from -100% to +100%.";
const juce::String kFrequencyTipGlobal =
    "Sets the shared maximum absolute frequency swing, up to 4000 Hz, for enabled stages targeting Frequency.";
const juce::String kAmountTipGlobal =
    "Sets the shared signed movement amount, from -100% to +100%, applied according to each enabled stage's target.";
const juce::String kTargetTip = "Selects what this Motion layer's source signal modulates.";
// Shown on the target box when Motion 2 aims at Motion 1's rate while that rate is tempo-synced,
// so the modulation has nothing to act on.
const juce::String kSuspendedTip = "Motion 1 Rate modulation is suspended while Motion 1 Tempo Sync is enabled.";
const juce::String kPhaseTip = "Offsets this stage's position within the selected Motion layer's cycle.";
} // namespace

TEST_F (StageInspectorBinding, EachScopeLayerTargetAndSourceBindsAndLabelsTheMotionControls)
{
    // The parameters the Motion controls write; "N" stands for the stage number
    // (the table runs on stage 3).
    struct Bound
    {
        const char *rate, *depth, *source, *target, *phase, *sync, *division;
    };
    const Bound stageM1 { "stageN_modRateHz",     "stageN_modDepthHz",          "stageN_motionSource",
                          "stageN_motionTarget",  "stageM1PhaseOffsetDegreesN", "stageN_m1TempoSync",
                          "stageN_m1SyncDivision" };
    // A target other than Frequency swaps just the depth knob's parameter, from the depth in Hz to
    // the signed amount. The other bindings stay as they are, hence a copy with one field changed.
    auto stageM1Amount = stageM1;
    stageM1Amount.depth = "stageN_motionAmount";
    // Even in global scope the target and the phase offset stay with the stage, so these two
    // entries keep their stage pattern while the rest become global ids.
    const Bound globalM1 { "globalModRateHz",      "globalModDepthHz",           "globalMotionSource",
                           "stageN_motionTarget",  "stageM1PhaseOffsetDegreesN", "globalModTempoSync",
                           "globalModSyncDivision" };
    auto globalM1Amount = globalM1;
    globalM1Amount.depth = "globalMotionAmount";
    const Bound stageM2 { "stageN_m2RateHz",      "stageN_m2FrequencyDepthHz",  "stageN_m2Source",
                          "stageN_m2Target",      "stageM2PhaseOffsetDegreesN", "stageN_m2TempoSync",
                          "stageN_m2SyncDivision" };
    auto stageM2Amount = stageM2;
    stageM2Amount.depth = "stageN_m2MotionAmount";
    // As with Motion 1, global scope leaves the target and the phase offset per stage.
    const Bound globalM2 { "globalM2RateHz",      "globalM2FrequencyDepthHz",   "globalM2Source",
                           "stageN_m2Target",     "stageM2PhaseOffsetDegreesN", "globalM2TempoSync",
                           "globalM2SyncDivision" };

    // How these inputs pick the view: the Motion 2 scope decides whether the global or the stage's
    // switch counts, that switch decides which layer is shown, and the shown layer's own scope
    // decides whether the global twins appear. With m2Global on, globalM2 off and stageM2 on, the
    // view is Motion 1, and modGlobal then chooses its scope.
    struct Given
    {
        bool modGlobal, m2Global, stageM2, globalM2;
        // Indices as the table uses them. Types: 0 Low Pass, 6 Peak, 7 Comb, 8 Formant. Targets: 0
        // Frequency, 1 Stereo Skew, 2 Formant Amount, 3 Formant Vowel, 4 Gain, and for Motion 2
        // also 5 Motion 1 Rate and 6 Motion 1 Depth. Source 6 is Smooth Random.
        int type, m1Target, m2Target, m1Source, m2Source;
        bool m1Sync;
    };
    struct Look
    {
        bool twins, m2Captions;
        // Kept apart because they can differ: a target that does not suit the filter type dims
        // both, a suspended Motion 1 Rate target dims the target box alone.
        float targetAlpha, depthAlpha;
        const juce::String &depthTip, &targetTip;
        bool phaseUsable;
    };
    struct Case
    {
        const char* name;
        Given given;
        // Refers to one of the local tables above, so those must be declared before the cases and
        // live as long as they do.
        const Bound& bound;
        Look look;
    };

    // Most cases change one or two inputs from the plain Motion 1 view, and several set an input
    // of the layer that is not shown to prove it is ignored. In the first Motion 2 case, for
    // instance, Gain on a Low Pass would dim the target box if Motion 1's target were still
    // consulted.
    const Case cases[] = {
        { "Motion 1, stage, Frequency",
          { false, false, false, false, 0, 0, 0, 0, 0, false },
          stageM1,
          { false, false, 1.0f, 1.0f, kFrequencyTipStage, kTargetTip, true } },
        { "Motion 1, global, Frequency",
          { true, false, false, false, 0, 0, 0, 0, 0, false },
          globalM1,
          { true, false, 1.0f, 1.0f, kFrequencyTipGlobal, kTargetTip, true } },
        { "Motion 1, stage, Gain on Low Pass dims target and depth",
          { false, false, false, false, 0, 4, 0, 0, 0, false },
          stageM1Amount,
          { false, false, 0.5f, 0.5f, kAmountTipStage, kTargetTip, true } },
        { "Motion 1, stage, Gain on Peak",
          { false, false, false, false, 6, 4, 0, 0, 0, false },
          stageM1Amount,
          { false, false, 1.0f, 1.0f, kAmountTipStage, kTargetTip, true } },
        { "Motion 1, global, Formant Vowel on Formant",
          { true, false, false, false, 8, 3, 0, 0, 0, false },
          globalM1Amount,
          { true, false, 1.0f, 1.0f, kAmountTipGlobal, kTargetTip, true } },
        { "Motion 1, global, Formant Amount on Comb dims",
          { true, false, false, false, 7, 2, 0, 0, 0, false },
          globalM1Amount,
          { true, false, 0.5f, 0.5f, kAmountTipGlobal, kTargetTip, true } },
        { "Motion 1, Stereo Skew is an amount and never dims",
          { false, false, false, false, 0, 1, 0, 0, 0, false },
          stageM1Amount,
          { false, false, 1.0f, 1.0f, kAmountTipStage, kTargetTip, true } },
        { "Motion 2, stage, Frequency (phase follows the Motion 2 source)",
          { false, false, true, false, 0, 4, 0, 5, 0, false },
          stageM2,
          { false, true, 1.0f, 1.0f, kFrequencyTipStage, kTargetTip, true } },
        { "Motion 2, Motion 1 Rate while Motion 1 syncs: only the target dims",
          { false, false, true, false, 0, 0, 5, 0, 6, true },
          stageM2Amount,
          { false, true, 0.5f, 1.0f, kAmountTipStage, kSuspendedTip, false } },
        { "Motion 2, Motion 1 Rate while Motion 1 runs free",
          { false, false, true, false, 0, 0, 5, 0, 0, false },
          stageM2Amount,
          { false, true, 1.0f, 1.0f, kAmountTipStage, kTargetTip, true } },
        { "Motion 2, Motion 1 Depth never dims",
          { false, false, true, false, 0, 0, 6, 0, 0, true },
          stageM2Amount,
          { false, true, 1.0f, 1.0f, kAmountTipStage, kTargetTip, true } },
        { "Motion 2 global and on: follows the global switch",
          { false, true, false, true, 0, 0, 0, 0, 0, false },
          globalM2,
          { true, true, 1.0f, 1.0f, kFrequencyTipGlobal, kTargetTip, true } },
        { "Motion 2 global and off: Motion 1 shown although the stage switch is on",
          { false, true, true, false, 0, 0, 0, 0, 0, false },
          stageM1,
          { false, false, 1.0f, 1.0f, kFrequencyTipStage, kTargetTip, true } },
        { "Motion 2 per stage while Motion 1 is global",
          { true, false, true, false, 0, 0, 0, 0, 0, false },
          stageM2,
          { false, true, 1.0f, 1.0f, kFrequencyTipStage, kTargetTip, true } },
        { "Motion 1 global: the stage's own Smooth Random source still disables phase",
          { true, false, false, false, 0, 0, 0, 6, 0, false },
          globalM1,
          { true, false, 1.0f, 1.0f, kFrequencyTipGlobal, kTargetTip, false } },
    };

    // select() counts stages from 0 while the parameter ids count from 1, so this shows stage 3.
    select (2);
    auto& set = shown();
    // replace() swaps each capital N, so a pattern must not contain that letter for another
    // purpose. stageM1PhaseOffsetDegreesN becomes stageM1PhaseOffsetDegrees3; the global ids have
    // no capital N and come through unchanged.
    const auto stageIdOf = [] (const char* pattern) { return juce::String (pattern).replace ("N", "3"); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& g = c.given;
        const auto& b = c.bound;
        const auto& look = c.look;
        // The cases share one processor, so all ten inputs are written for each of them; one left
        // out would keep the value of the case before.
        setValue (ID::modScope, g.modGlobal ? 1.0f : 0.0f);
        setValue (ID::m2Scope, g.m2Global ? 1.0f : 0.0f);
        setValue (stageId (3, "_m2Enabled"), g.stageM2 ? 1.0f : 0.0f);
        setValue (ID::globalM2Enabled, g.globalM2 ? 1.0f : 0.0f);
        setValue (stageId (3, "_filterMode"), (float) g.type);
        setValue (stageId (3, "_motionTarget"), (float) g.m1Target);
        setValue (stageId (3, "_m2Target"), (float) g.m2Target);
        setValue (stageId (3, "_motionSource"), (float) g.m1Source);
        setValue (stageId (3, "_m2Source"), (float) g.m2Source);
        setValue (stageId (3, "_m1TempoSync"), g.m1Sync ? 1.0f : 0.0f);
        pass();

        // The base type is named explicitly so that both arguments bind as that type, whatever
        // classes the stage control and its twin really are.
        auto& rate = visibleOf<juce::Slider> (set.rate.knob, probe->globalRate().knob, look.twins);
        auto& depth = visibleOf<juce::Slider> (set.depth.knob, probe->globalDepth().knob, look.twins);
        auto& source = visibleOf<juce::ComboBox> (set.sourceCombo, probe->globalSource(), look.twins);
        auto& sync = visibleOf<juce::Button> (set.syncToggle, probe->globalSync(), look.twins);
        // The division control depends on tempo sync for its visibility, and sync is off in most
        // cases. It is therefore picked by the expected scope and checked by the parameter it
        // holds, not by poking it.
        auto& division = look.twins ? probe->globalDivision() : set.divisionControl;

        // Comparing whole sets catches two errors: a control bound to the wrong parameter, and an
        // old attachment left in place that writes a second one.
        EXPECT_EQ (writtenBy (rate), only (stageIdOf (b.rate)));
        EXPECT_EQ (writtenBy (depth), only (stageIdOf (b.depth)));
        EXPECT_EQ (writtenBy (source), only (stageIdOf (b.source)));
        EXPECT_EQ (writtenBy (set.targetCombo), only (stageIdOf (b.target)));
        EXPECT_EQ (writtenBy (set.phase.knob), only (stageIdOf (b.phase)));
        EXPECT_EQ (writtenBy (sync), only (stageIdOf (b.sync)));
        ASSERT_NE (division.getParameter(), nullptr);
        EXPECT_EQ (division.getParameter()->paramID, stageIdOf (b.division));

        EXPECT_EQ (set.rate.title.getText(), look.m2Captions ? "M2 Rate" : "Mod Rate");
        // The twins carry the layer's captions as well, whether or not they are on screen, so a
        // change of scope cannot bring up an outdated title.
        EXPECT_EQ (probe->globalRate().title.getText(), set.rate.title.getText());
        EXPECT_EQ (set.depth.title.getText(), look.m2Captions ? "M2 Depth" : "Mod Depth");
        EXPECT_EQ (probe->globalDepth().title.getText(), set.depth.title.getText());
        EXPECT_EQ (set.targetCaption.getText(), look.m2Captions ? "M2 TARGET" : "TARGET");
        // Motion 2 has two targets more than Motion 1: Motion 1 Rate and Motion 1 Depth, at
        // indices 5 and 6.
        EXPECT_EQ (set.targetCombo.getNumItems(), look.m2Captions ? 7 : 5);

        EXPECT_NEAR (set.targetCombo.getAlpha(), look.targetAlpha, 0.01f);
        // Knob, title and readout dim together, in the stage's set and in the global twins alike,
        // hidden or not.
        for (auto* part : std::initializer_list<juce::Component*> {
                 &set.depth.knob, &set.depth.title, &set.depth.readout, &probe->globalDepth().knob,
                 &probe->globalDepth().title, &probe->globalDepth().readout })
            EXPECT_NEAR (part->getAlpha(), look.depthAlpha, 0.01f);
        EXPECT_EQ (depth.getTooltip(), look.depthTip);
        EXPECT_EQ (set.targetCombo.getTooltip(), look.targetTip);

        // An unusable phase offset is disabled and has its knob and title dimmed, but its readout
        // keeps full opacity.
        EXPECT_EQ (set.phase.knob.isEnabled(), look.phaseUsable);
        EXPECT_TRUE (look.phaseUsable ? fullAlpha (set.phase.knob) : halfAlpha (set.phase.knob));
        EXPECT_TRUE (look.phaseUsable ? fullAlpha (set.phase.title) : halfAlpha (set.phase.title));
        EXPECT_TRUE (fullAlpha (set.phase.readout));
        // The explanation must appear exactly when the phase is unusable; while it is usable the
        // tip is compared in full below.
        EXPECT_EQ (set.phase.knob.getTooltip().startsWith ("Phase Offset has no effect"), ! look.phaseUsable);
        if (look.phaseUsable)
        {
            EXPECT_EQ (set.phase.knob.getTooltip(), kPhaseTip);
        }

        // Which Motion 2 switch is shown depends on the scope alone, not on whether either switch
        // is on.
        EXPECT_EQ (probe->globalM2().isVisible(), g.m2Global);
        EXPECT_EQ (set.m2Toggle.isVisible(), ! g.m2Global);
    }
}

TEST_F (StageInspectorBinding, AnUnselectedStageKeepsItsBindingsUntilItIsShown)
{
    setValue (stageId (2, "_m2Enabled"), 1.0f);
    pass();
    auto& second = probe->set (1);
    // The pass has run with stage 2's switch on, but its set is hidden, so the knob still writes
    // the Motion 1 rate. Selecting the stage rebinds it, and going back to stage 1 does not
    // reverse that.
    EXPECT_EQ (writtenBy (second.rate.knob), only (stageId (2, "_modRateHz")));

    select (1);
    EXPECT_EQ (writtenBy (second.rate.knob), only (stageId (2, "_m2RateHz")));
    select (0);
    EXPECT_EQ (writtenBy (second.rate.knob), only (stageId (2, "_m2RateHz")));
}

TEST_F (StageInspectorBinding, AStablePassRecreatesNoAttachmentAndMovesNoValue)
{
    pass();
    // Counted after a first pass, so that bindings still settling after construction do not count
    // as changes.
    const auto made = probe->attachmentsMade();
    std::vector<double> values;
    for (auto* child : inspector->getChildren())
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
            values.push_back (slider->getValue());

    // Created after the first pass for the same reason: the spy should see nothing but the five
    // idle passes.
    GestureSpy spy (*processor);
    for (int i = 0; i < 5; ++i)
        pass();
    EXPECT_EQ (probe->attachmentsMade(), made);
    EXPECT_EQ (spy.totalChanges(), 0);
    EXPECT_EQ (spy.totalBegins(), 0);
    size_t i = 0;
    for (auto* child : inspector->getChildren())
    {
        if (auto* slider = dynamic_cast<juce::Slider*> (child))
        {
            // Values were collected in child order, so the index matches as long as the passes
            // neither add, remove nor reorder sliders. Exact equality is right because nothing
            // should have been written at all.
            EXPECT_EQ (slider->getValue(), values[i++]);
        }
    }

    // A change of layer rebinds once, on the first pass that sees it.
    setValue (stageId (1, "_m2Enabled"), 1.0f);
    pass();
    const auto afterRebind = probe->attachmentsMade();
    // How many attachments a rebind makes is left open; the two further passes then show that the
    // count stays where it is.
    EXPECT_GT (afterRebind, made);
    pass();
    pass();
    EXPECT_EQ (probe->attachmentsMade(), afterRebind);
}

TEST_F (StageInspectorBinding, M2ClickReportsTheNewViewOnlyWhenItChanges)
{
    std::vector<bool> reports;
    // Collects the reports in order, so a missing, doubled or wrong one changes the vector.
    inspector->onM2ViewChanged = [&reports] (bool m2) { reports.push_back (m2); };
    auto& set = shown();

    Mouse m2 (set.m2Toggle);
    m2.click (centreOf (set.m2Toggle));
    // On the same click: Motion 2 captions, the longer target list, the new bindings.
    EXPECT_EQ (reports, std::vector<bool> { true });
    EXPECT_EQ (value (stageId (1, "_m2Enabled")), 1.0f);
    EXPECT_EQ (set.rate.title.getText(), "M2 Rate");
    EXPECT_EQ (set.targetCombo.getNumItems(), 7);
    EXPECT_EQ (set.targetCombo.getItemText (3), "Formant Vowel");
    EXPECT_EQ (set.targetCombo.getItemText (6), "Motion 1 Depth");
    EXPECT_EQ (writtenBy (set.rate.knob), only (stageId (1, "_m2RateHz")));

    // Another stage showing Motion 1, automation and the scopes change the view
    // without a report.
    select (1);
    setValue (stageId (2, "_m2Enabled"), 1.0f);
    pass();
    // The global switch is still off, so changing the scope takes stage 2 from Motion 2 back to
    // Motion 1. That is a real change of view, yet not one made by a click.
    setValue (ID::m2Scope, 1.0f);
    pass();
    select (0);
    EXPECT_EQ (reports, std::vector<bool> { true });

    // In global scope the global switch decides, for every stage.
    Mouse global (probe->globalM2());
    global.click (centreOf (probe->globalM2()));
    // A second true in a row is correct: the click is judged against the view on screen before it,
    // which was Motion 1 by then, and not against the last report.
    EXPECT_EQ (reports, (std::vector<bool> { true, true }));
    global.click (centreOf (probe->globalM2()));
    EXPECT_EQ (reports, (std::vector<bool> { true, true, false }));
    // Stage 1's own switch is still on from the first click, so these captions prove that the
    // global switch wins.
    EXPECT_EQ (set.rate.title.getText(), "Mod Rate");
}

TEST_F (StageInspectorBinding, ReadoutsFollowAutomationAndUndo)
{
    auto& set = shown();
    setValue (stageId (1, "_gainDb"), -6.0f);
    setValue (ID::outputTrimDb, 3.0f);
    setValue (stageId (1, "_formantVowel"), 2.5f);
    // No pass() comes before these checks: the readouts must follow the parameter change by
    // themselves.
    EXPECT_EQ (set.gain.readout.getText(), "-6.0 dB");
    EXPECT_EQ (probe->output().readout.getText(), "+3.0 dB");
    // The vowel readout is the parameter's own text.
    auto& vowel = parameter (stageId (1, "_formantVowel"));
    // Compared with the parameter's text instead of a literal, so a new wording of the vowels in
    // the parameter needs no change here.
    EXPECT_EQ (set.vowelReadout.getText(), vowel.getText (vowel.getValue(), 0));

    // One drag, one undo step; the undo moves the readout back without a drag.
    const auto before = set.offset.readout.getText();
    Mouse m (set.offset.knob);
    m.drag (centreOf (set.offset.knob), centreOf (set.offset.knob) - juce::Point<float> (0.0f, 40.0f));
    // Without a real move, the last check would pass whether or not the undo did anything.
    ASSERT_NE (set.offset.readout.getText(), before);
    ProcessorProbe (*processor).undoManager.undo();
    EXPECT_EQ (set.offset.readout.getText(), before);
}

TEST_F (StageInspectorBinding, ValueTextsAtTheirEdges)
{
    auto& set = shown();

    // The rows pin rules that differ between readouts. Zero gets a plus for feedback, offset and
    // gain but none for the output trim, and skew drops the sign when the text rounds to 0.00, as
    // for 0.004 and -0.0049. Rate loses decimals as it grows: 0.25, 12.3, 128.
    struct Case
    {
        juce::Slider& knob;
        juce::Label& readout;
        double value;
        const char* text;
    };
    // The formatters straight through the wired readouts, with exact values.
    const Case cases[] = {
        { set.feedback.knob, set.feedback.readout, 0.25, "+25%" },
        { set.feedback.knob, set.feedback.readout, -0.004, "0%" }, // a tiny negative amount shows no sign
        { set.feedback.knob, set.feedback.readout, 0.0, "+0%" },
        { set.feedback.knob, set.feedback.readout, 0.125, "+13%" }, // halves away from zero
        { set.feedback.knob, set.feedback.readout, -0.125, "-13%" },
        { set.skew.knob, set.skew.readout, 0.004, "0.00 oct" },
        { set.skew.knob, set.skew.readout, -0.0049, "0.00 oct" },
        { set.skew.knob, set.skew.readout, 0.5, "+0.50 oct" },
        { set.skew.knob, set.skew.readout, -0.5, "-0.50 oct" },
        { set.offset.knob, set.offset.readout, 0.0, "+0.00 oct" },
        { set.offset.knob, set.offset.readout, -1.5, "-1.50 oct" },
        { set.depth.knob, set.depth.readout, 5.0, "5.00 Hz" },
        { set.depth.knob, set.depth.readout, 440.0, "440.0 Hz" },
        { set.depth.knob, set.depth.readout, 999.9, "999.9 Hz" },
        { set.depth.knob, set.depth.readout, 1000.0, "1.00 kHz" }, // kHz from exactly 1000
        { set.depth.knob, set.depth.readout, 1500.0, "1.50 kHz" },
        { set.rate.knob, set.rate.readout, 0.25, "0.25 Hz" },
        { set.rate.knob, set.rate.readout, 12.34, "12.3 Hz" },
        { set.rate.knob, set.rate.readout, 128.0, "128 Hz" },
        { set.resonance.knob, set.resonance.readout, 0.707, "0.71" },
        { set.resonance.knob, set.resonance.readout, 12.5, "12.5" },
        { set.gain.knob, set.gain.readout, 0.0, "+0.0 dB" },
        { set.gain.knob, set.gain.readout, -6.0, "-6.0 dB" },
        { probe->output().knob, probe->output().readout, 0.0, "0.0 dB" },
        { probe->output().knob, probe->output().readout, 3.0, "+3.0 dB" },
        { probe->mix().knob, probe->mix().readout, 100.0, "100.0%" },
        { set.drive.knob, set.drive.readout, 1.0, "1.00x" },
        { set.damping.knob, set.damping.readout, 0.3, "30%" },
        { set.phase.knob, set.phase.readout, 90.0, "90\xc2\xb0" },
    };
    for (const auto& c : cases)
    {
        // Only the slider moves (no parameter write), then its readout hook runs.
        // The slider keeps the value as the parameter would: in single precision.
        c.knob.setValue (c.value, juce::dontSendNotification);
        // For example 0.3 is held as about 0.300000012. The check also stops the test if the
        // slider's range clips or snaps a table value, since the text would then belong to another
        // number.
        ASSERT_EQ (c.knob.getValue(), (double) (float) c.value);
        // The value was set without a notification, so the hook has to be called by hand; this
        // keeps the parameter and its own rounding out of the result.
        c.knob.onValueChange();
        // The degree sign in the phase row is two UTF-8 bytes, so the expected text has to be
        // decoded as UTF-8 before it is compared.
        EXPECT_EQ (c.readout.getText(), juce::String::fromUTF8 (c.text)) << c.value;
    }
}

TEST_F (StageInspectorBinding, EveryParameterOfTheLayoutCanBeEditedFromTheInspector)
{
    // Every shown control of the inspector is poked in each stage, filter type,
    // Motion layer, target kind and scope; together they must reach exactly the
    // stage and global parameters the panel is for, each stage only its own.
    const auto pokeShown = [this] (std::set<juce::String>& reached)
    {
        for (auto* child : inspector->getChildren())
        {
            // A hidden control may still be bound to a parameter; counting it would hide the fact
            // that a user cannot reach that parameter in this view.
            if (! child->isVisible())
                continue;
            // Children that match none of the types below leave this empty and add nothing.
            std::set<juce::String> ids;
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
                ids = writtenBy (*slider);
            else if (auto* combo = dynamic_cast<juce::ComboBox*> (child))
                ids = writtenBy (*combo);
            else if (auto* button = dynamic_cast<juce::Button*> (child))
                ids = writtenBy (*button);
            else if (auto* division = dynamic_cast<TempoSyncDivisionControl*> (child))
                ids = written (
                    [division]
                    {
                        // One notch each way, so that at least one of them has room to move when
                        // the division already sits at an end of its list.
                        Mouse m (*division);
                        m.wheel (centreOf (*division), 1.0f);
                        m.wheel (centreOf (*division), -1.0f);
                    });
            reached.insert (ids.begin(), ids.end());
        }
    };

    // The filter mode is absent although the test sets it itself: a control here that wrote it
    // would be reported as a stray write.
    const char* stageSuffixes[] = { "_octaveOffset",       "_resonance",         "_drive",
                                    "_modRateHz",          "_modDepthHz",        "_gainDb",
                                    "_combFeedback",       "_combDamping",       "_formantVowel",
                                    "_formantAmount",      "_stereoSkewOctaves", "_motionSource",
                                    "_motionTarget",       "_motionAmount",      "_m2Enabled",
                                    "_m2Source",           "_m2RateHz",          "_m2Target",
                                    "_m2FrequencyDepthHz", "_m2MotionAmount",    "_m1TempoSync",
                                    "_m1SyncDivision",     "_m2TempoSync",       "_m2SyncDivision" };
    const std::set<juce::String> globals { ID::driveScope,
                                           ID::modScope,
                                           ID::m2Scope,
                                           ID::globalDrive,
                                           ID::globalModRateHz,
                                           ID::globalModDepthHz,
                                           ID::globalMotionSource,
                                           ID::globalMotionAmount,
                                           ID::globalM2Enabled,
                                           ID::globalM2Source,
                                           ID::globalM2RateHz,
                                           ID::globalM2FrequencyDepthHz,
                                           ID::globalM2MotionAmount,
                                           ID::globalModTempoSync,
                                           ID::globalModSyncDivision,
                                           ID::globalM2TempoSync,
                                           ID::globalM2SyncDivision,
                                           ID::mixPercent,
                                           ID::outputTrimDb };

    // Gathered over all eight stages, unlike the per-stage sets inside the loop, and compared once
    // at the end.
    std::set<juce::String> reachedGlobals;
    for (int s = 0; s < 8; ++s)
    {
        const auto n = s + 1;
        SCOPED_TRACE ("stage " + juce::String (n));
        select (s);

        std::set<juce::String> expected;
        for (auto* suffix : stageSuffixes)
            expected.insert (stageId (n, suffix));
        // These two ids end in the stage number, as in stageM1PhaseOffsetDegrees3, so they are not
        // built from a suffix like the others.
        expected.insert (ID::stagePrefixed ("stageM1PhaseOffsetDegrees", n));
        expected.insert (ID::stagePrefixed ("stageM2PhaseOffsetDegrees", n));

        // Starts empty for each stage, so an id reached on an earlier stage cannot cover for one
        // this stage misses.
        std::set<juce::String> reached;
        // Peak, Comb and Formant bring up the gain, comb and formant controls between them;
        // Frequency and Stereo Skew switch the depth knob between Hz and amount. That makes 3 * 2
        // * 2 * 2 = 24 views for a stage.
        for (const int type : { 6, 7, 8 })
            for (const bool global : { false, true })
                for (const bool m2 : { false, true })
                    for (const int target : { 0, 1 })
                    {
                        setValue (stageId (n, "_filterMode"), (float) type);
                        setValue (ID::driveScope, global ? 1.0f : 0.0f);
                        setValue (ID::modScope, global ? 1.0f : 0.0f);
                        setValue (ID::m2Scope, global ? 1.0f : 0.0f);
                        // Both Motion 2 switches are set alike, so the wanted layer shows in
                        // either scope.
                        setValue (ID::globalM2Enabled, m2 ? 1.0f : 0.0f);
                        setValue (stageId (n, "_m2Enabled"), m2 ? 1.0f : 0.0f);
                        // Sets the target of the layer on view, since that is the one that decides
                        // what its depth knob writes.
                        setValue (stageId (n, m2 ? "_m2Target" : "_motionTarget"), (float) target);
                        // Tempo sync on for the second target, so the division boxes show.
                        for (const auto& sync : { stageId (n, "_m1TempoSync"), stageId (n, "_m2TempoSync"),
                                                  ID::globalModTempoSync, ID::globalM2TempoSync })
                            setValue (sync, target == 1 ? 1.0f : 0.0f);
                        // The pass must come before the poking, or the controls would still have
                        // the visibility and bindings of the previous view.
                        pass();
                        pokeShown (reached);
                    }

        // An id that is neither global nor this stage's own counts as stray, which includes the
        // same parameter of another stage.
        for (const auto& id : reached)
            if (globals.count (id) > 0)
                reachedGlobals.insert (id);
            else
                EXPECT_EQ (expected.count (id), 1u) << "stray write to " << id;
        // The opposite direction: a parameter of this stage that no view let a shown control
        // write.
        for (const auto& id : expected)
            EXPECT_EQ (reached.count (id), 1u) << "never written: " << id;
    }
    // Ids outside the list were already reported as stray, so a mismatch here means a global
    // parameter that no stage's views could reach.
    EXPECT_EQ (reachedGlobals, globals);
}

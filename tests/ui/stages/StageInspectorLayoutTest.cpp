/*
 * Pins the stage inspector's layout to exact pixels and checks which controls are shown for each
 * filter type, scope, tempo sync setting and selected stage. Tests change parameters, the
 * selection or the panel size, let the inspector update, and compare bounds and visibility through
 * the probe. Most numbers hold for the default size of 1264 x 246, and the tests near the end
 * resize the panel to check where parts collapse. The rest covers the frequency text in the
 * header, sampled screenshot colours and the inspector's place in the real editor.
 */
#include "StageInspectorTestSupport.h"

#include "ui/look/OrvanePalette.h"
#include "ui/shell/PluginEditor.h"

using namespace EditorTest;
using StageInspectorTest::Fixture;
namespace ID = OrvaneParamIDs;

namespace
{
using R = juce::Rectangle<int>;

// Adds the checks for shown and hidden controls, and a way to address a filter field by name, so
// that the tables below can list fields as plain values.
struct StageInspectorLayout : Fixture
{
    enum Field
    {
        offset,
        resonance,
        gain,
        feedback,
        damping,
        amount,
        skew,
        vowel
    };

    // References into the inspector's own controls, valid as long as the inspector lives. The
    // control is a plain Component, so that knobs and the vowel slider fit the same struct.
    struct FieldParts
    {
        juce::Label& title;
        juce::Component& control;
        juce::Label& readout;
    };

    static FieldParts partsOf (StageInspectorProbe::Set& s, Field f)
    {
        switch (f)
        {
            case offset: return { s.offset.title, s.offset.knob, s.offset.readout };
            case resonance: return { s.resonance.title, s.resonance.knob, s.resonance.readout };
            case gain: return { s.gain.title, s.gain.knob, s.gain.readout };
            case feedback: return { s.feedback.title, s.feedback.knob, s.feedback.readout };
            case damping: return { s.damping.title, s.damping.knob, s.damping.readout };
            case amount: return { s.amount.title, s.amount.knob, s.amount.readout };
            case skew: return { s.skew.title, s.skew.knob, s.skew.readout };
            // Shares the default branch, so that every path through the switch returns something.
            case vowel:
            default: return { s.vowelTitle, s.vowelSlider, s.vowelReadout };
        }
    }

    // JUCE reports two flags, one for the component and one for its children; only the first
    // matters here.
    static bool takesClicks (juce::Component& c)
    {
        bool self = false, children = false;
        c.getInterceptsMouseClicks (self, children);
        return self;
    }

    // Asks for three things: the component's own visible flag, click handling and exact bounds
    // within its parent. The result carries the real bounds, so a failing line says where the
    // control ended up.
    static ::testing::AssertionResult shownAt (juce::Component& c, R bounds)
    {
        if (! c.isVisible() || ! takesClicks (c))
            return ::testing::AssertionFailure() << "not shown";
        if (c.getBounds() != bounds)
            return ::testing::AssertionFailure() << c.getBounds().toString() << " instead of " << bounds.toString();
        return ::testing::AssertionSuccess();
    }

    // Not the plain opposite of shownAt: a control that is visible but ignores clicks fails both.
    // An invisible control that still accepts clicks fails here.
    static ::testing::AssertionResult hidden (juce::Component& c)
    {
        if (c.isVisible() || takesClicks (c))
            return ::testing::AssertionFailure() << "visible or taking clicks at " << c.getBounds().toString();
        return ::testing::AssertionSuccess();
    }

    // Acts on whichever stage is selected. The selection counts from zero and the parameter IDs
    // from one, hence the + 1.
    void setType (int type)
    {
        setValue (stageId (inspector->getSelectedStage() + 1, "_filterMode"), (float) type);
        pass();
    }
};
} // namespace

TEST_F (StageInspectorLayout, FirstRowPerFilterTypeAtTheDefaultSize)
{
    struct Case
    {
        int type;
        const char* header;
        // The row starts 36 below the header in each case: 30 gives 66, and Formant's 16 gives 52.
        int headerY, rowY;
        std::vector<std::pair<Field, int>> row; // field and its x
        std::vector<Field> hiddenFields;
        // Compared for each type, including Comb, which hides the field.
        const char* resonanceCaption;
        bool formantWidthTip;
        // True for the types whose row contains the Gain field, here Peak and Low Shelf.
        bool gainUsed;
    };
    // Worked at 1264 x 246: three fields start at x 150, four at x 58; Formant
    // moves up to make room for the vowel row.
    const Case cases[] = {
        { 0,
          "STAGE 1 \xc2\xb7 LOWPASS",
          30,
          66,
          { { offset, 150 }, { resonance, 242 }, { skew, 334 } },
          { gain, feedback, damping, amount, vowel },
          "Resonance",
          false,
          false },
        { 6,
          "STAGE 1 \xc2\xb7 PEAK",
          30,
          66,
          { { offset, 58 }, { resonance, 150 }, { gain, 242 }, { skew, 334 } },
          { feedback, damping, amount, vowel },
          "Resonance",
          false,
          true },
        { 4,
          "STAGE 1 \xc2\xb7 LOW SHELF",
          30,
          66,
          { { offset, 58 }, { resonance, 150 }, { gain, 242 }, { skew, 334 } },
          { feedback, damping, amount, vowel },
          "Resonance",
          false,
          true },
        { 7,
          "STAGE 1 \xc2\xb7 COMB",
          30,
          66,
          { { offset, 58 }, { feedback, 150 }, { damping, 242 }, { skew, 334 } },
          { resonance, gain, amount, vowel },
          "Resonance",
          false,
          false },
        { 8,
          "STAGE 1 \xc2\xb7 FORMANT",
          16,
          52,
          { { offset, 58 }, { resonance, 150 }, { amount, 242 }, { skew, 334 } },
          { gain, feedback, damping },
          "Resonance",
          true,
          false },
        { 9,
          "STAGE 1 \xc2\xb7 ALL PASS",
          30,
          66,
          { { offset, 150 }, { resonance, 242 }, { skew, 334 } },
          { gain, feedback, damping, amount, vowel },
          "Width",
          false,
          false },
    };

    // The types are applied one after another to the same inspector, so each case also checks that
    // the previous type's layout is undone, for example when All Pass moves the header back down
    // after Formant.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.header);
        setType (c.type);
        auto& set = shown();

        // The two escaped bytes are a middle dot in UTF-8, so the text must go through fromUTF8 to
        // compare equal.
        EXPECT_EQ (set.header.getText(), juce::String::fromUTF8 (c.header));
        EXPECT_EQ (probe->headerBounds(), R (104, c.headerY, 312, 26));
        EXPECT_TRUE (shownAt (set.header, { 104, c.headerY, 210, 26 }));
        // Ends at 328 + 88 = 416, which is also the right edge of the header area, 104 + 312.
        EXPECT_TRUE (shownAt (set.frequencyLabel, { 328, c.headerY, 88, 26 }));

        // Fields are 82 wide and 92 apart, and the row is aligned to the right: the last one
        // starts at 334 and ends at 416 like the header. A fourth field therefore moves the start
        // from 150 to 58.
        for (const auto& [field, x] : c.row)
        {
            SCOPED_TRACE ("field at x " + juce::String (x));
            const auto parts = partsOf (set, field);
            EXPECT_TRUE (shownAt (parts.title, { x, c.rowY, 82, 16 }));
            // The 70 pixel knob is centred in the 82 pixel column, which leaves 6 on each side.
            // Down the column come a 16 pixel title, a gap of 6, the knob, a gap of 5 and the 13
            // pixel readout, 110 in all.
            EXPECT_TRUE (shownAt (parts.control, { x + 6, c.rowY + 22, 70, 70 }));
            EXPECT_TRUE (shownAt (parts.readout, { x, c.rowY + 97, 82, 13 }));
        }
        for (const auto field : c.hiddenFields)
        {
            const auto parts = partsOf (set, field);
            EXPECT_TRUE (hidden (parts.title));
            EXPECT_TRUE (hidden (parts.control));
            EXPECT_TRUE (hidden (parts.readout));
        }

        // The caption follows All Pass, the tooltip follows Formant; the Gain
        // tooltip is set even while the field is hidden.
        EXPECT_EQ (set.resonance.title.getText(), c.resonanceCaption);
        EXPECT_EQ (set.resonance.knob.getTooltip().startsWith ("Controls the shared width"), c.formantWidthTip);
        EXPECT_EQ (set.gain.knob.getTooltip(), c.gainUsed ? "Boosts or cuts this stage's filter response."
                                                          : "Gain is not used by this filter type.");
    }
}

TEST_F (StageInspectorLayout, FormantVowelRowSitsUnderTheFirstRow)
{
    setType (8);
    auto& set = shown();
    // The first row starts at 52 and is 110 high, so it ends at 162, and the vowel title follows
    // 10 below. The readout ends at 227 + 13 = 240, inside the 246 pixel panel. With the header at
    // its usual place, 14 lower, it would end at 254 and not fit.
    EXPECT_TRUE (shownAt (set.vowelTitle, { 264, 172, 152, 16 }));
    EXPECT_TRUE (shownAt (set.vowelSlider, { 264, 194, 152, 28 }));
    EXPECT_TRUE (shownAt (set.vowelReadout, { 264, 227, 152, 13 }));
}

TEST_F (StageInspectorLayout, MotionTrioClusterAndRightColumnAtTheDefaultSize)
{
    pass();
    auto& set = shown();

    // Three columns of 82 with two gaps of 10 make 266, so the columns start at 847, 939 and 1031.
    EXPECT_EQ (probe->motionRowBounds(), R (847, 16, 266, 110));
    EXPECT_TRUE (shownAt (set.drive.knob, { 853, 38, 70, 70 }));
    EXPECT_TRUE (shownAt (set.rate.knob, { 945, 38, 70, 70 }));
    EXPECT_TRUE (shownAt (set.depth.knob, { 1037, 38, 70, 70 }));
    EXPECT_TRUE (shownAt (set.rate.title, { 939, 16, 82, 16 }));
    EXPECT_TRUE (shownAt (set.depth.readout, { 1031, 113, 82, 13 }));
    // Only the bounds are checked, since the box stays hidden until tempo sync is on. It already
    // has the rate knob's rectangle.
    EXPECT_EQ (set.divisionControl.getBounds(), R (945, 38, 70, 70));
    // Lies over the top right corner of the rate knob: both end at x 1015.
    EXPECT_TRUE (shownAt (set.syncToggle, { 985, 38, 30, 15 }));

    // The two scope switches share the width of the row above: 89 + 177 = 266.
    EXPECT_TRUE (shownAt (probe->driveScope(), { 847, 136, 89, 15 }));
    EXPECT_TRUE (shownAt (probe->modScope(), { 936, 136, 177, 15 }));
    // Motion 2 is off by default, so its scope switch has nothing to control yet.
    EXPECT_TRUE (hidden (probe->m2Scope()));

    EXPECT_TRUE (shownAt (set.m2Toggle, { 1053, 186, 60, 20 }));
    EXPECT_TRUE (shownAt (set.phase.title, { 849, 163, 63, 10 }));
    // Centred in the 63 pixel column with whole numbers: (63 - 38) / 2 gives 12, so x is 849 + 12
    // = 861.
    EXPECT_TRUE (shownAt (set.phase.knob, { 861, 177, 38, 38 }));
    EXPECT_TRUE (shownAt (set.phase.readout, { 849, 219, 63, 10 }));
    EXPECT_TRUE (shownAt (set.sourceCaption, { 916, 181, 63, 10 }));
    // The cluster's columns are 4 apart: 849 + 63 + 4 = 916, and 916 + 63 + 4 = 983.
    EXPECT_TRUE (shownAt (set.sourceCombo, { 916, 193, 63, 18 }));
    EXPECT_TRUE (shownAt (set.targetCaption, { 983, 181, 64, 10 }));
    EXPECT_TRUE (shownAt (set.targetCombo, { 983, 193, 64, 18 }));

    EXPECT_TRUE (shownAt (probe->output().title, { 1170, 8, 82, 16 }));
    EXPECT_TRUE (shownAt (probe->output().knob, { 1176, 30, 70, 70 }));
    // Mix repeats the Output column 120 lower, so its readout lies at 128 + 97 = 225.
    EXPECT_TRUE (shownAt (probe->mix().title, { 1170, 128, 82, 16 }));
    EXPECT_TRUE (shownAt (probe->mix().readout, { 1170, 225, 82, 13 }));
}

TEST_F (StageInspectorLayout, GlobalTwinsTakeTheStageControlsPlacesForEachScope)
{
    // Stage 1's controls, kept to check that they stay hidden after stage 4 is selected below.
    auto& set = shown();

    // Drive scope: the global Drive knob where the stage's stood, also after
    // another stage is selected.
    setValue (ID::driveScope, 1.0f);
    select (3);
    auto& other = shown();
    EXPECT_TRUE (hidden (set.drive.knob));
    EXPECT_TRUE (hidden (other.drive.knob));
    EXPECT_TRUE (hidden (other.drive.title));
    // The stage's own title is hidden at this point but still laid out, so its bounds can serve as
    // the expected place.
    EXPECT_TRUE (shownAt (probe->globalDrive().title, other.drive.title.getBounds()));
    EXPECT_TRUE (shownAt (probe->globalDrive().knob, { 853, 38, 70, 70 }));
    EXPECT_TRUE (shownAt (probe->globalDrive().readout, other.drive.readout.getBounds()));
    setValue (ID::driveScope, 0.0f);
    pass();
    EXPECT_TRUE (hidden (probe->globalDrive().knob));
    EXPECT_TRUE (shownAt (other.drive.knob, { 853, 38, 70, 70 }));

    // Motion 1 global: source, rate, depth, SYNC and division are the twins;
    // target and phase stay the stage's own.
    setValue (ID::modScope, 1.0f);
    pass();
    for (auto* c : std::initializer_list<juce::Component*> {
             &other.rate.title, &other.rate.knob, &other.rate.readout, &other.depth.title, &other.depth.knob,
             &other.depth.readout, &other.sourceCaption, &other.sourceCombo, &other.syncToggle })
        EXPECT_TRUE (hidden (*c));
    EXPECT_TRUE (shownAt (probe->globalRate().title, { 939, 16, 82, 16 }));
    EXPECT_TRUE (shownAt (probe->globalRate().knob, { 945, 38, 70, 70 }));
    EXPECT_TRUE (shownAt (probe->globalDepth().knob, { 1037, 38, 70, 70 }));
    EXPECT_TRUE (shownAt (probe->globalDepth().readout, { 1031, 113, 82, 13 }));
    EXPECT_TRUE (shownAt (probe->globalSource(), { 916, 193, 63, 18 }));
    EXPECT_TRUE (shownAt (probe->globalSourceCaption(), { 916, 181, 63, 10 }));
    EXPECT_TRUE (shownAt (probe->globalSync(), { 985, 38, 30, 15 }));
    // Global tempo sync is still off, so the rate knob has the place and the division box stays
    // hidden.
    EXPECT_TRUE (hidden (probe->globalDivision()));
    EXPECT_TRUE (shownAt (other.targetCombo, { 983, 193, 64, 18 }));
    EXPECT_TRUE (shownAt (other.phase.knob, { 861, 177, 38, 38 }));

    // Global tempo sync: the division box where the global rate knob was, the
    // SYNC switch in front of it.
    setValue (ID::globalModTempoSync, 1.0f);
    pass();
    EXPECT_TRUE (hidden (probe->globalRate().knob));
    EXPECT_TRUE (hidden (probe->globalRate().readout));
    // The title stays, because it also heads the division box that replaces the knob.
    EXPECT_TRUE (probe->globalRate().title.isVisible());
    EXPECT_TRUE (shownAt (probe->globalDivision(), { 945, 38, 70, 70 }));
    // JUCE draws children with a higher index in front and offers them the mouse first. The switch
    // lies inside the box's rectangle, so behind it the switch could not be clicked.
    EXPECT_GT (inspector->getIndexOfChildComponent (&probe->globalSync()),
               inspector->getIndexOfChildComponent (&probe->globalDivision()));
    // Both go back to zero, so that the global knobs seen in the next step come from Motion 2's
    // scope alone.
    setValue (ID::globalModTempoSync, 0.0f);
    setValue (ID::modScope, 0.0f);

    // Motion 2 global and on: its scope switch replaces Motion 1's, the global
    // M2 switch the stage's.
    setValue (ID::m2Scope, 1.0f);
    setValue (ID::globalM2Enabled, 1.0f);
    pass();
    EXPECT_TRUE (shownAt (probe->m2Scope(), { 936, 136, 177, 15 }));
    EXPECT_TRUE (hidden (probe->modScope()));
    // The two scope switches use the same place, so the one not in use gets empty bounds as well
    // as being hidden.
    EXPECT_TRUE (probe->modScope().getBounds().isEmpty());
    EXPECT_TRUE (shownAt (probe->globalM2(), { 1053, 186, 60, 20 }));
    EXPECT_TRUE (hidden (other.m2Toggle));
    // The same global knob as for Motion 1, now shown on account of Motion 2.
    EXPECT_TRUE (shownAt (probe->globalRate().knob, { 945, 38, 70, 70 }));
}

TEST_F (StageInspectorLayout, StageTempoSyncShowsTheDivisionBoxInPlaceOfTheRateKnob)
{
    auto& set = shown();
    // On first, then off, so the return to the knob is checked as well.
    for (const bool on : { true, false })
    {
        setValue (stageId (1, "_m1TempoSync"), on ? 1.0f : 0.0f);
        pass();
        EXPECT_EQ (set.rate.knob.isVisible(), ! on);
        EXPECT_EQ (set.rate.readout.isVisible(), ! on);
        EXPECT_TRUE (set.rate.title.isVisible());
        EXPECT_EQ (set.divisionControl.isVisible(), on);
        EXPECT_TRUE (shownAt (set.syncToggle, { 985, 38, 30, 15 }));
        EXPECT_GT (inspector->getIndexOfChildComponent (&set.syncToggle),
                   inspector->getIndexOfChildComponent (&set.divisionControl));
    }
}

TEST_F (StageInspectorLayout, OnlyTheSelectedStageIsShown)
{
    select (5);
    for (int s = 0; s < 8; ++s)
    {
        auto& set = probe->set (s);
        // Lists controls that a Lowpass stage shows with default Motion settings. One that the
        // filter type hides, such as Gain, would fail for the selected stage too.
        for (auto* c : std::initializer_list<juce::Component*> { &set.header, &set.offset.knob, &set.drive.knob,
                                                                 &set.rate.knob, &set.depth.knob, &set.skew.knob,
                                                                 &set.targetCombo, &set.phase.knob, &set.m2Toggle })
            EXPECT_EQ (c->isVisible(), s == 5) << "stage " << s + 1;
    }
    EXPECT_EQ (shown().header.getText(), juce::String::fromUTF8 ("STAGE 6 \xc2\xb7 LOWPASS"));
}

TEST_F (StageInspectorLayout, HeaderFrequencyFollowsFocusSpreadAndOffset)
{
    auto& label = shown().frequencyLabel;
    // Focus, spread, offset in octaves and the expected text. The result is focus times two to the
    // power of spread times offset: 1000 Hz with spread 2 and offset -1 gives 1000 / 4 = 250 Hz.
    const std::tuple<float, float, float, const char*> cases[] = {
        { 1000.0f, 1.0f, 0.0f, "1.00 kHz" }, // exactly 1000 is shown in kHz
        { 1000.0f, 1.0f, -1.0f, "500.0 Hz" },
        { 1000.0f, 2.0f, -1.0f, "250.0 Hz" },
        { 20.0f, 1.0f, -2.0f, "5.00 Hz" },
    };
    for (const auto& [focus, spread, offsetOct, text] : cases)
    {
        // Exact plain values, so that the text does not depend on the ranges' rounding.
        processor->apvts.getRawParameterValue (ID::focusHz)->store (focus);
        processor->apvts.getRawParameterValue (ID::spread)->store (spread);
        processor->apvts.getRawParameterValue (stageId (1, "_octaveOffset"))->store (offsetOct);
        pass();
        EXPECT_EQ (label.getText(), text) << focus << " " << spread << " " << offsetOct;
    }

    // The default Focus comes back from its normalised round trip a few
    // millionths short of 1000 Hz; that is still 1.00 kHz.
    setValue (ID::focusHz, 1000.0f);
    setValue (ID::spread, 1.0f);
    setValue (stageId (1, "_octaveOffset"), 0.0f);
    // Makes sure that the value really falls short of 1000; otherwise the check below would repeat
    // the first table row.
    ASSERT_LT (value (ID::focusHz), 1000.0f);
    pass();
    EXPECT_EQ (label.getText(), "1.00 kHz");

    // Values that are not usable fall back to 1000 Hz focus, spread 1 and the default offset.
    processor->apvts.getRawParameterValue (ID::focusHz)->store (std::numeric_limits<float>::quiet_NaN());
    processor->apvts.getRawParameterValue (ID::spread)->store (-1.0f);
    processor->apvts.getRawParameterValue (stageId (1, "_octaveOffset"))->store (INFINITY);
    pass();
    // The default offset of stage 1 is not zero: 800 Hz is about 0.32 octaves below the 1000 Hz
    // fallback. An offset fallback of zero would give 1.00 kHz instead.
    EXPECT_EQ (label.getText(), "800.0 Hz");
}

TEST_F (StageInspectorLayout, SmallInspectorsCollapseTheSwitchesAndTheCluster)
{
    auto& set = shown();
    // The scope switches need 147 pixels of height, the M2 switch and the
    // PHASE / SOURCE / TARGET cluster 225.
    const std::tuple<int, bool, bool> cases[] = {
        { 146, false, false }, { 147, true, false }, { 224, true, false }, { 225, true, true }, { 246, true, true }
    };
    // The heights lie directly on either side of both limits and then at the default. They grow
    // from small to large, so collapsed parts must also come back.
    for (const auto& [height, switches, cluster] : cases)
    {
        inspector->setSize (1264, height);
        SCOPED_TRACE (height);
        // Collapsing is checked by empty bounds, not by the visible flag.
        EXPECT_EQ (probe->driveScope().getBounds().isEmpty(), ! switches);
        EXPECT_EQ (probe->modScope().getBounds().isEmpty(), ! switches);
        EXPECT_EQ (set.m2Toggle.getBounds().isEmpty(), ! cluster);
        EXPECT_EQ (set.phase.knob.getBounds().isEmpty(), ! cluster);
        EXPECT_EQ (set.sourceCombo.getBounds().isEmpty(), ! cluster);
    }

    // Nothing gets a negative size, however small the panel.
    for (const auto& [w, h] : { std::pair { 0, 0 }, { 40, 10 }, { 300, 100 } })
    {
        inspector->setSize (w, h);
        // Covers the direct children whether shown or not, so controls of unselected stages count
        // too.
        for (auto* child : inspector->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0) << w << "x" << h;
            EXPECT_GE (child->getHeight(), 0) << w << "x" << h;
        }
    }
}

TEST_F (StageInspectorLayout, NarrowPanelStartsTheHeaderAtTheLeftEdge)
{
    // Width 900: the middle band keeps 340, rem 560 < 702, so A = 280.
    inspector->setSize (900, 246);
    // The header ends at 12 + 242 = 254, which is 26 short of A.
    EXPECT_EQ (probe->headerBounds(), R (12, 30, 242, 26));
    // Keeps its width of 88 and stays aligned to the right: 166 + 88 = 254, the header's right
    // edge.
    EXPECT_EQ (shown().frequencyLabel.getBounds(), R (166, 30, 88, 26));
}

TEST_F (StageInspectorLayout, ScreenshotsPerFilterType)
{
    const std::pair<int, const char*> cases[] = { { 0, "stage-inspector-lowpass" },
                                                  { 7, "stage-inspector-comb" },
                                                  { 8, "stage-inspector-formant" },
                                                  { 9, "stage-inspector-allpass" } };
    for (const auto& [type, name] : cases)
    {
        setType (type);
        juce::Image image;
        const auto file = writeScreenshot (*inspector, name, &image);
        ASSERT_TRUE (file.existsAsFile()) << name;
        // The pixel positions below are panel coordinates, so they hold only if the image is not
        // scaled.
        ASSERT_EQ (image.getWidth(), 1264);

        // Panel fill in the free middle band, the header plate behind the stage line.
        const auto plateY = probe->headerBounds().getY() - 3;
        // x 640 lies between the filter fields, which end at 416, and the Motion row, which starts
        // at 847.
        EXPECT_TRUE (coloursNear (image.getPixelAt (640, 200), OrvanePalette::panel)) << name;
        // Sampled 7 pixels left of the header text, so that no letter is hit. The plate is
        // translucent, 0x8c being 140 of 255, so the expected colour is the mix with the panel
        // behind it.
        EXPECT_TRUE (coloursNear (
            image.getPixelAt (97, plateY),
            OrvanePalette::panel.overlaidWith (OrvanePalette::raisedSurface.withAlpha ((juce::uint8) 0x8c))))
            << name;
    }
}

TEST_F (StageInspectorLayout, EditorPlacesTheInspectorAndShowsTheStripSelection)
{
    std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
    // The cast to a reference throws if the processor creates another kind of editor, which ends
    // the test here.
    auto& editor = dynamic_cast<TheOrvaneAudioProcessorEditor&> (*created);
    EXPECT_EQ (editor.stageInspector.getBounds(), R (8, 518, 1264, 246));
    // Behind the Focus/Motion/Spread panel, which covers its middle band.
    EXPECT_LT (editor.getIndexOfChildComponent (&editor.stageInspector),
               editor.getIndexOfChildComponent (&editor.focusSpread));

    editor.stageStrip.selectStage (4);
    EXPECT_EQ (editor.stageInspector.getSelectedStage(), 4);
    // The editor has an inspector of its own, separate from the fixture's, and so needs its own
    // probe.
    StageInspectorProbe editorProbe (editor.stageInspector);
    EXPECT_TRUE (editorProbe.set (4).header.isVisible());
    EXPECT_FALSE (editorProbe.set (0).header.isVisible());
}

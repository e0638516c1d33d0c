// Where the stage inspector's controls go, and the panel's own painting.
#include "ui/stages/StageInspectorComponent.h"

#include "engine/filters/FilterOutputs.h"
#include "ui/look/OrvanePalette.h"

namespace
{
// Shown: visible and taking clicks; not shown: hidden and letting them through.
void show (juce::Component& c, bool shown)
{
    c.setVisible (shown);
    c.setInterceptsMouseClicks (shown, shown);
}

// The plate behind the header line: 10 px wider and 6 px taller on every side;
// none for a header of no size.
juce::Rectangle<int> plateAround (juce::Rectangle<int> header)
{
    // Expanding an empty rectangle would still give a plate of 20 x 12 pixels, which paint() would
    // draw before a header has been placed.
    if (header.getWidth() < 1 || header.getHeight() < 1)
        return {};
    return header.expanded (10, 6);
}

// The panel's split for a size: the graph's share of the width, the rest and its
// half, the stage area's width and the height there is for rows.
struct PanelMetrics
{
    int width = 0, graphW = 0, rem = 0, half = 0, stageAreaW = 0, availH = 0;

    // With W = 1200 the graph takes 360, rem is 840 and half is 420. With W = 1000, 30% is 300, so
    // the graph takes 340 and half is 330.
    static PanelMetrics of (int W, int H)
    {
        PanelMetrics m;
        m.width = W;
        auto gW = (int) (0.3f * (float) W);
        if (gW < 341)
            gW = 340;
        // On a panel narrower than 340 pixels the graph takes the full width, so rem and half
        // become 0 rather than negative.
        m.graphW = juce::jmin (gW, W);
        m.rem = W - m.graphW;
        m.half = m.rem / 2;
        // The stage rows start at x = 12 and are stageAreaW - 38 wide, so this floor keeps their
        // width from going below 0.
        m.stageAreaW = juce::jmax (m.half, 38);
        // Leaves 6 pixels free above and below; the callers add the upper 6 themselves when they
        // turn a height into a y.
        m.availH = juce::jmax (H - 12, 0);
        return m;
    }
};

constexpr int kKnobWidth = 82;
constexpr int kKnobSize = 70;
constexpr int kRowGap = 10;

// A knob field: an 82-pixel slot with a 70-pixel knob.
StageInspectorComponent::FieldSlot knobSlot (LabelledKnob& knob)
{
    return { &knob.title, &knob.knob, &knob.readout, kKnobWidth, true, kKnobSize, 0 };
}
} // namespace

// Places the slots from left to right, each centred vertically in the area. Width is handed out in
// order, so when the area is too narrow the last slots shrink first: three 82-pixel slots in 200
// pixels get 82, 82 and 16.
juce::Rectangle<int> StageInspectorComponent::layoutRow (juce::Rectangle<int> area, const std::vector<FieldSlot>& slots,
                                                         bool alignRight) const
{
    auto total = 0;
    for (const auto& slot : slots)
        total += slot.width;
    total += kRowGap * juce::jmax (0, (int) slots.size() - 1);

    auto x = area.getX();
    auto avail = area.getWidth();
    // Only a row with space to spare is shifted; one that is too wide starts at the left edge and
    // is squeezed there.
    if (alignRight && total < avail)
    {
        x += avail - total;
        avail = total;
    }
    const auto rowX = x;

    for (const auto& slot : slots)
    {
        const auto cw = juce::jmin (avail, slot.width);
        avail -= cw;
        // The gap is limited to what is left as well, so x cannot run past the end of the
        // available width.
        const auto gap = juce::jmin (avail, kRowGap);

        const auto size = slot.isRotary ? (slot.rotarySize > 0 ? slot.rotarySize : kKnobSize) : slot.height;
        // 22 is the title (16) plus the gap below it (6), 18 the gap above the readout (5) plus
        // the readout (13). A 70-pixel knob with a readout therefore needs 110, the row height the
        // callers ask for.
        const auto slotH = juce::jmin (area.getHeight(), size + 22 + (slot.readout != nullptr ? 18 : 0));
        const auto top = area.getY() + (area.getHeight() - slotH) / 2;

        const auto titleH = juce::jmin (slotH, 16);
        if (slot.title != nullptr)
            slot.title->setBounds (x, top, cw, titleH);
        const auto left = slotH - titleH;

        // Height is given out from the top: title, gap, control, then readout. In a 60-pixel row
        // the title gets 16, the gap 6, the control 38 and the readout nothing.
        const auto g = juce::jmin (left, 6);
        const auto ch = juce::jmin (left - g, size);
        if (slot.control != nullptr)
        {
            if (slot.isRotary)
            {
                const auto rw = juce::jmin (cw, size);
                slot.control->setBounds (x + (cw - rw) / 2, top + titleH + g, rw, ch);
            }
            else
            {
                slot.control->setBounds (x, top + titleH + g, cw, ch);
            }
        }

        if (slot.readout != nullptr)
        {
            const auto rest = left - g - ch;
            const auto g2 = juce::jmin (rest, 5);
            slot.readout->setBounds (x, top + titleH + g + ch + g2, cw, juce::jmin (rest - g2, 13));
        }

        avail -= gap;
        x += cw + gap;
    }

    // The width is the sum the slots asked for, not what they received, so the knob trio reports 3
    // x 82 + 2 x 10 = 266 at any panel size.
    return { rowX, area.getY(), total, area.getHeight() };
}

// The order matters: the trio is laid out first because the scope switches and the Motion cluster
// hang from motionRowBounds, and the sync pair and the global Drive knob take their places from
// the stage's knobs.
void StageInspectorComponent::layoutSelectedSet (const MotionView& view)
{
    auto& set = controlSets[(size_t) shownStage()];
    const auto metrics = PanelMetrics::of (getWidth(), getHeight());

    layoutStageRows (set, getStageType (shownStage()));

    // The Drive / Mod Rate / Mod Depth trio right of the middle band.
    const std::vector<FieldSlot> trio { knobSlot (set.drive), knobSlot (set.rate), knobSlot (set.depth) };
    // 213 is the 110-pixel trio plus the 103 pixels the scope switches and Motion cluster reach
    // below it. Only height beyond that moves the trio down, by 10 at most: with availH = 220 it
    // starts at y = 13 and ends at 123.
    const juce::Rectangle<int> trioArea { metrics.graphW + metrics.half + 26,
                                          6 + juce::jmin (juce::jmax (metrics.availH - 213, 0), 10),
                                          juce::jmax (metrics.width - metrics.graphW - metrics.half - 158, 0),
                                          juce::jmin (metrics.availH, 110) };
    motionRowBounds = layoutRow (trioArea, trio, false);

    // The tempo-sync pair: the division box where the rate knob is, the SYNC
    // switch on its top-right corner.
    const auto rateBounds = set.rate.knob.getBounds();
    set.divisionControl.setBounds (rateBounds);
    set.syncToggle.setBounds (rateBounds.getRight() - juce::jmin (rateBounds.getWidth(), 30), rateBounds.getY(),
                              juce::jmin (rateBounds.getWidth(), 30), juce::jmin (rateBounds.getHeight(), 15));
    // The switch overlaps the division box, so it has to be above it to be seen and clicked. The
    // false argument keeps it from taking the keyboard focus on every pass.
    if (! view.layerGlobal)
        set.syncToggle.toFront (false);

    layoutScopeSwitches (view);
    layoutMotionCluster (set);

    // Drive scope: the global Drive knob stands where the stage's was.
    globalDrive.setShown (view.driveGlobal);
    if (view.driveGlobal)
        globalDrive.placeLike (set.drive);
}

void StageInspectorComponent::layoutStageRows (StageControlSet& set, int type)
{
    const auto metrics = PanelMetrics::of (getWidth(), getHeight());
    const auto availH = metrics.availH;
    const auto A = metrics.stageAreaW;

    std::vector<FieldSlot> firstRow;
    firstRow.reserve (4);
    firstRow.push_back (knobSlot (set.offset));
    if (FilterTypes::isComb (type))
    {
        firstRow.push_back (knobSlot (set.feedback));
        firstRow.push_back (knobSlot (set.damping));
    }
    else
    {
        firstRow.push_back (knobSlot (set.resonance));
        if (FilterTypes::hasGain (type))
            firstRow.push_back (knobSlot (set.gain));
        else if (FilterTypes::isFormant (type))
            firstRow.push_back (knobSlot (set.amount));
    }
    firstRow.push_back (knobSlot (set.skew));

    const auto isFormant = FilterTypes::isFormant (type);
    // 146 is header 26, gap 10 and knob row 110; a formant adds a gap of 10 and the 68-pixel vowel
    // row, which makes 224.
    const auto contentH = juce::jmin (availH, isFormant ? 224 : 146);
    const auto topPad = juce::jmin (availH - contentH, 24);
    const auto headerH = juce::jmin (contentH, 26);
    const auto headerY = topPad + 6;
    const auto hGap = juce::jmin (contentH - headerH, 10);

    // Both cases end the header at A - 26, the edge the right-aligned rows below end on. From rem
    // = 702 (A = 351) the header stays 312 wide and moves right with the area instead of growing.
    const auto stageX = metrics.rem < 702 ? 12 : A - 338;
    const auto stageW = metrics.rem < 702 ? A - 38 : 312;
    const juce::Rectangle<int> newHeaderBounds { stageX, headerY, stageW, headerH };
    // The pass runs on every tick, so an unchanged header must not cause a repaint.
    if (newHeaderBounds != headerBounds)
    {
        // The plate is painted by the panel itself: its old place must go as well.
        repaint (plateAround (headerBounds).getUnion (plateAround (newHeaderBounds)));
        headerBounds = newHeaderBounds;
    }
    const auto freqW = juce::jmin (stageW, 88);
    // The frequency text keeps its 88 pixels first and the type name gets the rest: 312 - 88 - 14
    // = 210.
    set.header.setBounds (stageX, headerY, stageW - freqW - juce::jmin (stageW - freqW, 14), headerH);
    set.frequencyLabel.setBounds (stageX + stageW - freqW, headerY, freqW, headerH);

    const auto row1Y = headerY + headerH + hGap;
    auto r = contentH - headerH - hGap;
    const auto row1H = juce::jmin (r, 110);
    layoutRow ({ 12, row1Y, A - 38, row1H }, firstRow, true);

    if (isFormant)
    {
        r -= row1H;
        const auto g = juce::jmin (r, kRowGap);
        const std::vector<FieldSlot> vowelRow { { &set.vowelTitle, &set.vowelSlider, &set.vowelReadout, 152, false, 0,
                                                  28 } };
        layoutRow ({ 12, row1Y + row1H + g, A - 38, juce::jmin (r - g, 68) }, vowelRow, true);
    }
}

void StageInspectorComponent::layoutScopeSwitches (const MotionView& view)
{
    // Scope switches under the trio.
    const auto availH = PanelMetrics::of (getWidth(), getHeight()).availH;
    const auto tx = motionRowBounds.getX();
    const auto tw = motionRowBounds.getWidth();
    const auto tb = motionRowBounds.getBottom();
    // The Drive switch gets about a third of the row and the Motion switch the rest, under Rate
    // and Depth: 266 splits into 89 and 177.
    const auto t2 = juce::jmin ((2 * tw) / 3, tw);
    show (driveScopeControl, true);
    show (modScopeControl, ! view.m2View);
    show (m2ScopeControl, view.m2View);
    // The switches end at tb + 25 and must stay 6 pixels above the panel's bottom edge; as availH
    // is the height less 12, that is tb + 19 <= availH.
    if (tb + 19 > availH)
    {
        driveScopeControl.setBounds ({});
        modScopeControl.setBounds ({});
        m2ScopeControl.setBounds ({});
    }
    else
    {
        driveScopeControl.setBounds (tx, tb + 10, tw - t2, 15);
        (view.m2View ? m2ScopeControl : modScopeControl).setBounds (tx + tw - t2, tb + 10, t2, 15);
        (view.m2View ? modScopeControl : m2ScopeControl).setBounds ({});
    }
}

void StageInspectorComponent::layoutMotionCluster (StageControlSet& set)
{
    // The PHASE / SOURCE / TARGET cluster and the M2 switch.
    const auto availH = PanelMetrics::of (getWidth(), getHeight()).availH;
    const auto tx = motionRowBounds.getX();
    const auto tw = motionRowBounds.getWidth();
    const auto tb = motionRowBounds.getBottom();
    // The lowest part, the phase readout, ends at tb + 103, which leaves the same 6-pixel margin
    // at the bottom when this holds.
    const auto clusterFits = tb + 97 <= availH;
    if (! clusterFits || tw < 73)
    {
        set.m2Toggle.setBounds ({});
        globalM2Toggle.setBounds ({});
    }
    // Empty bounds take the controls off the panel without touching their visibility, so a later
    // pass with enough height brings them back just by placing them.
    if (! clusterFits)
    {
        for (auto* c : std::initializer_list<juce::Component*> { &set.sourceCaption, &set.sourceCombo,
                                                                 &set.targetCaption, &set.targetCombo, &set.phase.title,
                                                                 &set.phase.knob, &set.phase.readout })
            c->setBounds ({});
        return;
    }

    auto c = tw;
    if (tw >= 73)
    {
        set.m2Toggle.setBounds (tx + tw - 60, tb + 60, 60, 20);
        // Keeps 64 pixels for the M2 switch, 60 for itself and 4 of space. Of a 266-pixel row 202
        // remain, split into 67, 67 and 68 for phase, source and target before their 4-pixel gaps.
        c = tw - 64;
    }
    const auto a = c / 3;
    const auto b = juce::jmin (c / 3, c - a);
    const auto phaseW = juce::jmax (a - 4, 0);
    const auto sourceW = b - 4;
    const auto targetW = juce::jmax (c - a - b - 4, 0);

    const auto placeSelector = [tb] (juce::Label& caption, juce::ComboBox& combo, int x, int w)
    {
        if (w > 0)
        {
            caption.setBounds (x, tb + 55, w, 10);
            combo.setBounds (x, tb + 67, w, 18);
        }
        else
        {
            caption.setBounds ({});
            combo.setBounds ({});
        }
    };
    placeSelector (set.sourceCaption, set.sourceCombo, tx + a + 2, sourceW);
    placeSelector (set.targetCaption, set.targetCombo, tx + a + b + 2, targetW);

    const auto py = tb + 37;
    if (phaseW > 0)
    {
        set.phase.title.setBounds (tx + 2, py, phaseW, 10);
        set.phase.knob.setBounds (tx + 2 + (phaseW - 38) / 2, py + 14, 38, 38);
        set.phase.readout.setBounds (tx + 2, py + 56, phaseW, 10);
    }
    else
    {
        set.phase.title.setBounds ({});
        set.phase.knob.setBounds ({});
        set.phase.readout.setBounds ({});
    }
}

// The column is centred in the height: with a panel 300 high, Output covers y 35 to 145 and Filter
// Mix 155 to 265. When height is short Output is served first and Filter Mix gets what remains.
void StageInspectorComponent::layoutOutputColumn()
{
    // Output above Filter Mix at the right edge.
    const auto availH = juce::jmax (getHeight() - 12, 0);
    const auto W = getWidth();
    const auto colH = juce::jmin (availH, 230);
    const auto y0 = (availH - colH) / 2 + 6;
    const auto x = W - 94;
    const auto firstH = juce::jmin (availH, 110);
    layoutRow ({ x, y0, kKnobWidth, firstH }, { knobSlot (output) }, false);
    const auto g = juce::jmin (colH - firstH, kRowGap);
    layoutRow ({ x, y0 + firstH + g, kKnobWidth, juce::jmin (colH - firstH - g, 110) }, { knobSlot (mix) }, false);
}

// The stage's rate and depth knobs must already be laid out for this pass, since the global twins
// are placed after them. Of globalRate only the title is switched here.
void StageInspectorComponent::applyModScopeControlBinding (StageControlSet& set, const MotionView& view)
{
    // Visibility of the stage knobs is decided with the rest of the set in the
    // pass (so that nothing is shown and hidden again within one pass); here
    // the global twins take their place.
    const auto layerGlobal = view.layerGlobal;
    show (globalRate.title, layerGlobal);
    globalDepth.setShown (layerGlobal);

    if (layerGlobal)
    {
        globalRate.placeLike (set.rate);
        globalDepth.placeLike (set.depth);
    }
}

//==============================================================================
void StageInspectorComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (OrvanePalette::panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    // The cast picks the 0 to 255 overload of withAlpha; 0x66 is 40% opacity.
    g.setColour (OrvanePalette::border.withAlpha ((juce::uint8) 0x66));
    // The half-pixel inset puts the 1-pixel line on whole pixels inside the panel, and the limits
    // keep its size from going negative on an empty panel.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 6.0f, 1.0f);

    // Drawn here, the plate lies behind the header labels, because child components paint over
    // their parent. It follows headerBounds, so it moves only when a layout pass changes them.
    const auto plate = plateAround (headerBounds);
    if (! plate.isEmpty())
    {
        g.setColour (OrvanePalette::raisedSurface.withAlpha ((juce::uint8) 0x8c));
        g.fillRoundedRectangle (plate.toFloat(), 3.6f);
    }
}

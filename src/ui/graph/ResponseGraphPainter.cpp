/*
 * Paints the response graph from the views, snapshots and paths the graph component holds, and
 * works out which area its moving parts cover. Static curves are stroked from thinned copies into
 * kept pictures, which are drawn again when their LayerKey differs; live curves get such a picture
 * during a drag. ResponseGraphLiveArea records a vertical extent per column band, so that two
 * states can be compared and turned into repaint rectangles. findLiveArea() repeats the conditions
 * and sizes of the drawing methods, so a change to a live item's look has to be made in both
 * places.
 */
#include "ui/graph/ResponseGraphPainter.h"

#include "engine/filters/FilterOutputs.h"
#include "ui/graph/OrvaneResponseGraphComponent.h"
#include "ui/graph/ResponseCurveCache.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
// Curves: curved joints and round ends, at the thickness of their layer.
juce::PathStrokeType curveStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// Hands out one of three fonts made on first use, so painting does not build fonts each time.
// Other heights fall to the next lower one, such as 9.7 to 9.5, and anything below 9.5 gets 9.
const juce::Font& regularFont (float height)
{
    static const juce::Font ten = KavrinTypography::Fonts::get().regular (10.0f);
    static const juce::Font nineAndAHalf = KavrinTypography::Fonts::get().regular (9.5f);
    static const juce::Font nine = KavrinTypography::Fonts::get().regular (9.0f);
    return height >= 10.0f ? ten : (height >= 9.5f ? nineAndAHalf : nine);
}

const juce::Font& mediumTenFont()
{
    static const juce::Font font = KavrinTypography::Fonts::get().medium (10.0f);
    return font;
}

constexpr double kFrequencyLines[] = { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 };
constexpr float kLevelLines[] = { 24.0f, 12.0f, 0.0f, -12.0f, -24.0f };
// Indexed by the whole part of the formant vowel position, 0 to 4; drawMotionVowelReadout() also
// reads the entry after it.
const char* const kVowelLetters[] = { "A", "E", "I", "O", "U" };

// NaN fails the comparison, so zero, negative, NaN and infinite values are all refused.
bool usableFrequency (float hz) noexcept { return hz > 0.0f && std::isfinite (hz); }
} // namespace

// Chooses which motion's range and tick a stage shows. Motion 2 takes precedence, but just on the
// selected stage while its view is active; otherwise Motion 1 shows when it has depth and its
// target is 0. drawMotionRanges(), drawLiveTicks() and findLiveArea() share this choice, which
// keeps the painted items and the repainted area in step.
ResponseGraphPainter::MotionShown ResponseGraphPainter::motionShownFor (const OrvaneResponseGraphComponent& graph,
                                                                        int s) noexcept
{
    const auto& view = graph.stageViews[(size_t) s];
    if (! view.enabled)
        return MotionShown::none;
    if (s == graph.selectedStage && graph.m2ViewActive && view.m2FrequencyActive)
        return MotionShown::motion2;
    if (view.motionDepthHz > 0.0f && view.motionTarget == 0)
        return MotionShown::motion1;
    return MotionShown::none;
}

// Later calls cover earlier ones, so the order here is the stacking order: grid and bands lie
// under the curves, nodes and readouts above them.
void ResponseGraphPainter::paint (juce::Graphics& g, const OrvaneResponseGraphComponent& graph)
{
    const auto plot = graph.getPlotArea();
    g.fillAll (OrvanePalette::background);
    g.setColour (OrvanePalette::panel);
    g.fillRoundedRectangle (plot, 6.0f);

    drawSpectrum (g, graph);

    drawGrid (g, plot);
    drawMotionRanges (g, graph, plot);
    drawAllPassBands (g, graph, plot);

    // This route strokes the full paths directly, without thinning or kept pictures. Both routes
    // stack the curves alike: other stages, then selected and composite, then live.
    if (graph.paintWithoutShortcuts)
    {
        drawOtherStageCurves (g, graph, false);
        drawSelectedAndCompositeCurves (g, graph, false);
        drawLiveCurves (g, graph, false);
    }
    else
    {
        auto key = layerKeyFor (g, graph);
        if (graph.dragging)
        {
            // The picture used during a drag leaves out the selected stage's curve, so that
            // stage's snapshot is blanked in the key. Changes to the selected stage then do not
            // force the other seven curves to be stroked again.
            for (size_t s = 0; s < (size_t) kNumStages; ++s)
                key.snapshots[s] = (int) s == graph.selectedStage ? Snapshot {} : graph.stageSnapshots[s];
            drawKeptLayer (g, otherCurvesLayer, otherCurvesKey, key,
                           [this, &graph] (juce::Graphics& layer) { drawOtherStageCurves (layer, graph, true); });
            // These two follow the dragged values, so they are stroked straight onto the target
            // instead of being kept.
            drawSelectedAndCompositeCurves (g, graph, true);
        }
        else
        {
            // Without a drag the selected curve and the composite hold still as long as
            // the others do, and a paint of a narrow band (while audio plays) would stroke
            // each whole: one kept picture holds all the static curves.
            key.snapshots = graph.stageSnapshots;
            drawKeptLayer (g, staticCurvesLayer, staticCurvesKey, key,
                           [this, &graph] (juce::Graphics& layer)
                           {
                               drawOtherStageCurves (layer, graph, true);
                               drawSelectedAndCompositeCurves (layer, graph, true);
                           });
        }

        // Live curves change at nearly every tick while something moves; only a drag,
        // which holds them still, makes a kept picture of them pay.
        if (graph.dragging)
        {
            // Starts from a fresh key, without the stage snapshots set above. Here
            // liveCurvesGeneration stands for the content of the live paths and has to change
            // whenever they do, or an old picture stays up. The view flag is needed as well,
            // because drawLiveCurves() picks the selected stage's curve by it.
            key = layerKeyFor (g, graph);
            key.generation = liveCurvesGeneration;
            key.m2View = graph.m2ViewActive;
            drawKeptLayer (g, liveCurvesLayer, liveCurvesKey, key,
                           [&graph] (juce::Graphics& layer) { drawLiveCurves (layer, graph, true); });
        }
        else
        {
            drawLiveCurves (g, graph, true);
        }
    }

    const float focusX = ResponseCurveCache::xForFrequency ((double) graph.currentFocusHz, plot);
    g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) 0x1a));
    g.drawLine (focusX, plot.getY(), focusX, plot.getBottom(), 1.0f);

    drawLiveTicks (g, graph, plot);
    drawNodes (g, graph);
    drawStereoSkewIndicators (g, graph, plot);
    drawMotionVowelReadout (g, graph, plot);

    // The outline comes last so that it covers the ends of grid lines and bands that reach the
    // plot's edge.
    g.setColour (OrvanePalette::border);
    g.drawRoundedRectangle (plot, 6.0f, 1.0f);
}

void ResponseGraphPainter::drawSpectrum (juce::Graphics& g, const OrvaneResponseGraphComponent& graph)
{
    // The kept route passes no paths, so `spectrum` has to hold its current pictures before
    // paint() runs.
    if (graph.paintWithoutShortcuts)
        SpectrumPictures::drawWhole (g, graph.spectrumFillPath, graph.spectrumLinePath, graph.getPlotArea());
    else
        spectrum.draw (g);
}

// Whatever changes the content of a kept layer has to be part of this comparison; a value left out
// would let drawKeptLayer() go on showing an outdated picture. The cheap fields are tested first
// and the snapshots last.
bool ResponseGraphPainter::LayerKey::operator== (const LayerKey& o) const noexcept
{
    if (width != o.width || height != o.height || scale != o.scale || selected != o.selected
        || curvesPlot != o.curvesPlot || generation != o.generation || m2View != o.m2View)
        return false;
    for (size_t s = 0; s < snapshots.size(); ++s)
        if (snapshots[s] != o.snapshots[s])
            return false;
    return true;
}

// Draws `picture`, running drawLayer first if its key differs from the wanted one. Each picture
// needs a key of its own, since the key describes what that picture holds at the moment.
void ResponseGraphPainter::drawKeptLayer (juce::Graphics& g, LayerPicture& picture, LayerKey& pictureKey,
                                          const LayerKey& key, const std::function<void (juce::Graphics&)>& drawLayer)
{
    if (! (key == pictureKey))
    {
        drawLayer (picture.begin (key.width, key.height, key.scale));
        // The picture is finished before its key is stored and before it is drawn, so the key
        // describes a complete picture.
        picture.finish();
        pictureKey = key;
        ++curveLayerPaints;
    }
    picture.drawOnto (g);
}

// Fills in what the curve layers have in common. Snapshots, generation and the Motion 2 flag keep
// their defaults, and paint() sets those that matter to the layer at hand.
ResponseGraphPainter::LayerKey ResponseGraphPainter::layerKeyFor (juce::Graphics& g,
                                                                  const OrvaneResponseGraphComponent& graph)
{
    LayerKey key;
    key.width = graph.getWidth();
    key.height = graph.getHeight();
    // The scale of the target is part of the key, so that moving to a display of another pixel
    // density makes the picture again at that resolution.
    key.scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    key.selected = graph.selectedStage;
    // The plot the curves were built for, not the current plot area: the kept strokes come from
    // those paths.
    key.curvesPlot = graph.curves.getStaticPlot();
    return key;
}

void ResponseGraphPainter::drawGrid (juce::Graphics& g, juce::Rectangle<float> plot)
{
    g.setFont (regularFont (10.0f));
    for (double f : kFrequencyLines)
    {
        const float x = ResponseCurveCache::xForFrequency (f, plot);
        g.setColour (OrvanePalette::border);
        g.drawLine (x, plot.getY(), x, plot.getBottom(), 1.0f);
        // 500 becomes "500" and 2000 becomes "2k". The cast loses nothing, because the table's
        // values from 1000 up are whole thousands.
        const auto label = f < 1000.0 ? juce::String ((int) f) : juce::String ((int) (f / 1000.0)) + "k";
        g.setColour (OrvanePalette::textMuted);
        g.drawText (label, juce::Rectangle<float> (x - 15.0f, plot.getBottom() - 14.0f, 30.0f, 12.0f),
                    juce::Justification::centred, true);
    }

    g.setFont (regularFont (9.5f));
    for (float db : kLevelLines)
    {
        const float y = ResponseCurveCache::yForLevel (db, plot);
        // An exact comparison is enough, since the value is the literal 0 from the table and not a
        // computed one.
        if (db == 0.0f)
        {
            g.setColour (OrvanePalette::border.brighter (0.3f));
            g.drawLine (plot.getX(), y, plot.getRight(), y, 1.5f);
        }
        else
        {
            g.setColour (OrvanePalette::border.withAlpha ((juce::uint8) 0x8c));
            g.drawLine (plot.getX(), y, plot.getRight(), y, 1.0f);
        }
        // Adds the plus sign that a number does not print by itself: "+12", "0", "-12".
        const auto label = (db > 0.0f ? juce::String ("+") : juce::String()) + juce::String ((int) db);
        g.setColour (OrvanePalette::textMuted);
        g.drawText (label, juce::Rectangle<float> (17.0f, y - 7.0f, 28.0f, 14.0f), juce::Justification::centredLeft,
                    true);
    }
}

void ResponseGraphPainter::drawMotionRanges (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                             juce::Rectangle<float> plot)
{
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto shown = motionShownFor (graph, s);
        if (shown == MotionShown::none)
            continue;
        const auto& view = graph.stageViews[(size_t) s];
        const bool selected = s == graph.selectedStage;
        const float low = shown == MotionShown::motion2 ? view.m2RangeLowHz : view.motionRangeLowHz;
        const float high = shown == MotionShown::motion2 ? view.m2RangeHighHz : view.motionRangeHighHz;
        // The range is drawn at the node's own level, so that the line, its end marks and the live
        // tick share one height with the node.
        const float y = ResponseCurveCache::yForLevel (view.nodeGainDb, plot);
        const float x1 = ResponseCurveCache::xForFrequency ((double) low, plot);
        const float x2 = ResponseCurveCache::xForFrequency ((double) high, plot);
        const float t = selected ? 1.5f : 1.0f, e = selected ? 4.0f : 2.5f;
        g.setColour (OrvanePalette::brandPink.withAlpha ((juce::uint8) (selected ? 0x8c : 0x2e)));
        g.drawLine (x1, y, x2, y, t);
        g.drawLine (x1, y - e, x1, y + e, t);
        g.drawLine (x2, y - e, x2, y + e, t);
    }
}

void ResponseGraphPainter::drawAllPassBands (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                             juce::Rectangle<float> plot)
{
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto i = (size_t) s;
        const auto& view = graph.stageViews[i];
        if (! FilterTypes::isAllPass (graph.stageSnapshots[i].filterType) || ! view.enabled)
            continue;
        const float x1 = ResponseCurveCache::xForFrequency ((double) view.allPassBandLowHz, plot);
        const float x2 = ResponseCurveCache::xForFrequency ((double) view.allPassBandHighHz, plot);
        // A band whose edges coincide, are reversed or are not numbers has no area to fill and is
        // skipped.
        if (x1 < x2)
        {
            g.setColour (OrvanePalette::brandPink.withAlpha ((juce::uint8) (s == graph.selectedStage ? 0x24 : 0x0f)));
            g.fillRect (juce::Rectangle<float> (x1, plot.getY(), x2 - x1, plot.getHeight()));
        }
    }
}

// Returns the thinned copy of a stage's path, or of the composite for -1, thinning on first use
// after a rebuild. Thinning waits until a curve is drawn, so rebuilt paths that are not shown cost
// nothing.
const juce::Path& ResponseGraphPainter::thinnedPath (const OrvaneResponseGraphComponent& graph, int stage)
{
    // Flags are shifted by one to make room for the composite: -1 maps to entry 0 and stage 7 to
    // entry 8, the same layout ResponseCurveCache uses for its rebuilt paths.
    const auto index = (size_t) (stage + 1);
    const auto& full = stage < 0 ? graph.compositePath : graph.stagePaths[(size_t) stage];
    auto& thinned = stage < 0 ? drawnCompositePath : drawnStagePaths[(size_t) stage];
    // Whoever rebuilds a full path has to set its flag; otherwise the old thinned copy would still
    // be returned here.
    if (drawnPathStale[index])
    {
        ResponseCurveCache::thinForDrawing (full, kThinningTolerance, thinned);
        drawnPathStale[index] = false;
    }
    return thinned;
}

// Strokes the enabled stages except the selected one, which drawSelectedAndCompositeCurves() puts
// on top in a stronger tone.
void ResponseGraphPainter::drawOtherStageCurves (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                                 bool thinned)
{
    g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) 0x33));
    for (int s = 0; s < kNumStages; ++s)
        if (s != graph.selectedStage && graph.stageViews[(size_t) s].enabled)
            g.strokePath (thinned ? thinnedPath (graph, s) : graph.stagePaths[(size_t) s], curveStroke (1.0f));
}

void ResponseGraphPainter::drawSelectedAndCompositeCurves (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                                           bool thinned)
{
    // The selection may lie outside 0 to 7, so it is checked before it is used as an index. The
    // composite below is stroked in either case.
    if (graph.selectedStage >= 0 && graph.selectedStage < kNumStages
        && graph.stageViews[(size_t) graph.selectedStage].enabled)
    {
        g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) 0xd9));
        g.strokePath (thinned ? thinnedPath (graph, graph.selectedStage)
                              : graph.stagePaths[(size_t) graph.selectedStage],
                      curveStroke (1.8f));
    }

    g.setColour (OrvanePalette::textPrimary.withAlpha ((juce::uint8) 0xcc));
    g.strokePath (thinned ? thinnedPath (graph, -1) : graph.compositePath, curveStroke (1.8f));
}

void ResponseGraphPainter::drawLiveCurves (juce::Graphics& g, const OrvaneResponseGraphComponent& graph, bool thinned)
{
    // Live curves have thinned copies of their own in the graph, so they do not pass through
    // thinnedPath() and its stale flags.
    const auto& paths = thinned ? graph.drawnStageLivePaths : graph.stageLivePaths;
    g.setColour (OrvanePalette::brandPink.withAlpha ((juce::uint8) 0x8c));
    for (int s = 0; s < kNumStages; ++s)
        if (s != graph.selectedStage && graph.stageViews[(size_t) s].livePathValid)
            g.strokePath (paths[(size_t) s], curveStroke (1.1f));

    // Motion 2's curve takes the place of Motion 1's while the selected stage shows it.
    const juce::Path* selected = nullptr;
    // Being valid is not enough: the path must also have been built for the stage now selected, or
    // another stage's curve would appear after the selection changes. If Motion 2's path fails
    // these tests, Motion 1's is tried.
    if (graph.m2ViewActive && graph.m2LivePathValid && graph.m2LivePathStage == graph.selectedStage)
        selected = thinned ? &graph.drawnM2LivePath : &graph.m2LivePath;
    else if (graph.livePathValid && graph.livePathStage == graph.selectedStage)
        selected = thinned ? &graph.drawnLivePath : &graph.livePath;
    if (selected != nullptr)
    {
        g.setColour (OrvanePalette::brandPink.withAlpha ((juce::uint8) 0xa6));
        g.strokePath (*selected, curveStroke (1.3f));
    }
}

void ResponseGraphPainter::drawLiveTicks (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                          juce::Rectangle<float> plot)
{
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto& view = graph.stageViews[(size_t) s];
        const auto shown = motionShownFor (graph, s);
        // The tick uses the same choice as the range, so it rides on the range line of the motion
        // that is shown. Without valid live values there is no position to mark.
        if (shown == MotionShown::none || ! view.liveValid)
            continue;
        const bool selected = s == graph.selectedStage;
        const float hz = shown == MotionShown::motion2 ? view.liveM2FrequencyHz : view.liveFrequencyHz;
        const float x = ResponseCurveCache::xForFrequency ((double) hz, plot);
        const float y = ResponseCurveCache::yForLevel (view.nodeGainDb, plot);
        // Half the tick's height; findLiveArea() repeats these two numbers.
        const float e = selected ? 5.0f : 3.0f;
        g.setColour (OrvanePalette::brandPink.withAlpha ((juce::uint8) (selected ? 0xbf : 0x4c)));
        g.drawLine (x, y - e, x, y + e, selected ? 2.0f : 1.3f);
    }
}

void ResponseGraphPainter::drawNodes (juce::Graphics& g, const OrvaneResponseGraphComponent& graph)
{
    // Draws one node from back to front: halo, disc, centre dot and number. A node that is both
    // selected and hovered gets just the selected halo.
    const auto drawNode = [&] (int s)
    {
        const auto& view = graph.stageViews[(size_t) s];
        const auto centre = graph.getNodeCentre (s);
        const bool selected = s == graph.selectedStage;
        const bool dragged = graph.dragging && graph.dragNode == s;
        float r = 6.0f;
        if (selected || dragged)
        {
            r = 8.0f;
            g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) (dragged ? 0x3d : 0x29)));
            g.fillEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre (centre));
        }
        else if (s == graph.hoveredNode)
        {
            g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) 0x14));
            g.fillEllipse (juce::Rectangle<float> (22.0f, 22.0f).withCentre (centre));
        }

        // Selection outranks the switch: a disabled stage is drawn at full strength while it is
        // selected.
        const float alpha = selected ? 1.0f : (view.enabled ? 0.6f : 0.3f);
        g.setColour (OrvanePalette::accent.withAlpha (alpha));
        g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre));
        g.setColour (OrvanePalette::background.withAlpha (alpha));
        g.fillEllipse (juce::Rectangle<float> (3.5f, 3.5f).withCentre (centre));

        if (selected)
        {
            g.setColour (OrvanePalette::textPrimary);
            g.setFont (mediumTenFont());
        }
        else
        {
            g.setColour (OrvanePalette::textMuted.withAlpha (view.enabled ? 1.0f : 0.5f));
            g.setFont (regularFont (10.0f));
        }
        // Placing the label by the radius leaves the same gap for both node sizes. With r = 8 it
        // spans 24 to 11 pixels above the centre, with r = 6 it spans 22 to 9, so its lower edge
        // is 3 pixels clear of the disc each time.
        g.drawText (juce::String (s + 1), juce::Rectangle<float> (centre.x - 9.0f, centre.y - r - 16.0f, 18.0f, 13.0f),
                    juce::Justification::centred, true);
    };

    // The selected node is left to the end, so that it stays on top where nodes overlap.
    for (int s = 0; s < kNumStages; ++s)
        if (s != graph.selectedStage)
            drawNode (s);
    if (graph.selectedStage >= 0 && graph.selectedStage < kNumStages)
        drawNode (graph.selectedStage);
}

void ResponseGraphPainter::drawStereoSkewIndicators (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                                     juce::Rectangle<float> plot)
{
    if (graph.selectedStage < 0 || graph.selectedStage >= kNumStages)
        return;
    const auto& view = graph.stageViews[(size_t) graph.selectedStage];
    const float left = view.liveLeftFrequencyHz, right = view.liveRightFrequencyHz;
    // Below half a hertz apart the two markers would practically coincide, so none is drawn.
    // findLiveArea() tests the opposite of this condition.
    if (! view.liveValid || ! usableFrequency (left) || ! usableFrequency (right) || std::abs (left - right) < 0.5f)
        return;

    const float y = ResponseCurveCache::yForLevel (view.nodeGainDb, plot);
    g.setFont (regularFont (9.0f));
    // The first pair spells out its type so that the braced list can be deduced; the second is
    // converted to it.
    for (const auto& [hz, letter] : { std::pair<float, const char*> { left, "L" }, { right, "R" } })
    {
        const float x = ResponseCurveCache::xForFrequency ((double) hz, plot);
        if (x < plot.getX() || x > plot.getRight())
            continue;
        g.setColour (OrvanePalette::accent.withAlpha ((juce::uint8) 0x8c));
        g.drawLine (x, y - 13.0f, x, y + 13.0f, 1.2f);
        g.setColour (OrvanePalette::textMuted.withAlpha ((juce::uint8) 0xd9));
        g.drawText (letter, juce::Rectangle<float> (x - 9.0f, y + 14.0f, 18.0f, 11.0f), juce::Justification::centred,
                    true);
    }
}

void ResponseGraphPainter::drawMotionVowelReadout (juce::Graphics& g, const OrvaneResponseGraphComponent& graph,
                                                   juce::Rectangle<float> plot)
{
    if (graph.selectedStage < 0 || graph.selectedStage >= kNumStages)
        return;
    const auto i = (size_t) graph.selectedStage;
    const auto& view = graph.stageViews[i];
    // Shown for an enabled formant stage whose vowel is really being moved, and just while live
    // values exist. The same test guards the readout's rectangle in findLiveArea().
    if (! view.enabled || view.motionTarget != 3 || ! view.motionMovesStage || ! view.liveValid
        || ! FilterTypes::isFormant (graph.stageSnapshots[i].filterType))
        return;

    const float v = std::isfinite (view.liveFormantVowel) ? std::clamp (view.liveFormantVowel, 0.0f, 4.0f) : 0.0f;
    // Capped at 3 so that row + 1 stays within the five letters. A position of 4 gives row 3 and q
    // = 1, which reads "U"; 1.25 gives row 1 and q = 0.25, which reads "E -> I 25%".
    const int row = std::clamp ((int) std::floor (v), 0, 3);
    const float q = v - (float) row;
    juce::String text;
    // Within half a percent of a vowel its letter stands alone, without an arrow and percentage.
    if (q < 0.005f)
        text = kVowelLetters[row];
    else if (q > 0.995f)
        text = kVowelLetters[row + 1];
    else
        text = juce::String (kVowelLetters[row]) + " -> " + kVowelLetters[row + 1] + " "
               + juce::String ((int) std::round (100.0f * q)) + "%";

    const float x = ResponseCurveCache::xForFrequency ((double) view.liveFrequencyHz, plot);
    const float y = ResponseCurveCache::yForLevel (view.nodeGainDb, plot);
    g.setFont (regularFont (10.0f));
    g.setColour (OrvanePalette::brandPink.withAlpha ((juce::uint8) 0xbf));
    // Starts 26 pixels below the node's level, just under the L and R letters, which end at 25.
    g.drawText (text, juce::Rectangle<float> (x - 30.0f, y + 26.0f, 60.0f, 12.0f), juce::Justification::centred, true);
}

//==============================================================================
void ResponseGraphLiveArea::reset (int componentWidth)
{
    const auto bands = (size_t) std::max (0, (componentWidth + kBandWidth - 1) / kBandWidth);
    top.assign (bands, std::numeric_limits<float>::max());
    bottom.assign (bands, std::numeric_limits<float>::lowest());
}

// Widens the extent of every band the rectangle touches. Bounds are inclusive, so a right edge
// lying exactly on a band's border marks the next band too, which can enlarge a repaint but not
// cut it short.
void ResponseGraphLiveArea::addRect (juce::Rectangle<float> area)
{
    // Written as a negation so that NaN sizes are refused along with negative ones. Zero width or
    // height is accepted.
    if (top.empty() || ! (area.getWidth() >= 0.0f && area.getHeight() >= 0.0f))
        return;
    const auto last = (int) top.size() - 1;
    const auto first = std::clamp ((int) std::floor (area.getX() / (float) kBandWidth), 0, last);
    const auto end = std::clamp ((int) std::floor (area.getRight() / (float) kBandWidth), 0, last);
    // The clamps above pull outside positions into the first or last band, so a rectangle wholly
    // beside the component has to be dropped here, or it would mark an edge band it does not
    // reach.
    if (area.getRight() < 0.0f || area.getX() > (float) (kBandWidth * (last + 1)))
        return;
    for (auto b = (size_t) first; b <= (size_t) end; ++b)
    {
        top[b] = std::min (top[b], area.getY());
        bottom[b] = std::max (bottom[b], area.getBottom());
    }
}

// Adds each segment's bounding box separately instead of one box for the path, so a band takes in
// the height of the segments that cross it and a tall peak does not enlarge bands far away.
void ResponseGraphLiveArea::addPath (const juce::Path& path, float margin)
{
    juce::Path::Iterator i (path);
    float x = 0.0f, y = 0.0f;
    while (i.next())
    {
        // The graph's paths are lines only; a curve's control points are taken as corners.
        if (i.elementType == juce::Path::Iterator::startNewSubPath)
        {
            x = i.x1;
            y = i.y1;
            addRect (juce::Rectangle<float> (x, y, 0.0f, 0.0f).expanded (margin));
            continue;
        }
        if (i.elementType == juce::Path::Iterator::closePath)
            continue;
        // The end point of a line is x1, y1. For a quadratic that pair is the control point and
        // the end is x2, y2; for a cubic the end is x3, y3.
        float toX = i.x1, toY = i.y1;
        if (i.elementType == juce::Path::Iterator::quadraticTo)
        {
            toX = i.x2;
            toY = i.y2;
            addRect (juce::Rectangle<float>::leftTopRightBottom (std::min (x, i.x1), std::min (y, i.y1),
                                                                 std::max (x, i.x1), std::max (y, i.y1))
                         .expanded (margin));
        }
        else if (i.elementType == juce::Path::Iterator::cubicTo)
        {
            toX = i.x3;
            toY = i.y3;
            addRect (juce::Rectangle<float>::leftTopRightBottom (std::min (i.x1, i.x2), std::min (i.y1, i.y2),
                                                                 std::max (i.x1, i.x2), std::max (i.y1, i.y2))
                         .expanded (margin));
        }
        addRect (juce::Rectangle<float>::leftTopRightBottom (std::min (x, toX), std::min (y, toY), std::max (x, toX),
                                                             std::max (y, toY))
                     .expanded (margin));
        // The end of this segment is the start of the next one's box.
        x = toX;
        y = toY;
    }
}

// Returns rectangles over everything either area covers, so that old strokes are wiped and new
// ones painted. Extents are joined, not subtracted: a band covered alike before and after is still
// included.
juce::RectangleList<int> ResponseGraphLiveArea::changedBetween (const ResponseGraphLiveArea& before,
                                                                const ResponseGraphLiveArea& after, int componentHeight)
{
    juce::RectangleList<int> changed;
    juce::Rectangle<int> pending;
    const auto flush = [&]
    {
        // No merging is needed, because each band goes into one rectangle at most and bands do not
        // overlap, so neither do the results.
        if (! pending.isEmpty())
            changed.addWithoutMerging (pending);
        pending = {};
    };
    // After a width change the two areas may differ in band count; bands that just one of them has
    // are left out.
    const auto bands = std::min (before.top.size(), after.top.size());
    for (size_t b = 0; b < bands; ++b)
    {
        // An empty band on one side leaves the other side's extent unchanged, and with both empty
        // the top ends up below the bottom and the test fails. The limits also cut the extent to
        // the component's height.
        const auto topY = std::max (0.0f, std::min (before.top[b], after.top[b]));
        const auto bottomY = std::min ((float) componentHeight, std::max (before.bottom[b], after.bottom[b]));
        if (! (topY < bottomY))
        {
            // A gap closes the current rectangle, so `pending` is joined with a directly
            // neighbouring band and does not stretch across uncovered ones.
            flush();
            continue;
        }
        // The top is rounded down and the bottom up, so partly covered pixel rows are repainted as
        // well.
        const auto y = (int) std::floor (topY);
        const juce::Rectangle<int> band ((int) b * kBandWidth, y, kBandWidth, (int) std::ceil (bottomY) - y);
        if (pending.isEmpty())
        {
            pending = band;
            continue;
        }
        // One larger area where it is hardly larger than the two: fewer, bigger repaints.
        const auto joined = pending.getUnion (band);
        const auto area = [] (juce::Rectangle<int> r) { return (juce::int64) r.getWidth() * r.getHeight(); };
        // Joins when the union is at most 1.25 times the sum of both areas. Two bands of heights
        // 100 and 110 with nearly equal tops make a union of 220 against 210 per unit of width and
        // are joined; heights 100 and 20 give 200 against 120 and stay apart.
        if (area (joined) * 4 <= (area (pending) + area (band)) * 5)
            pending = joined;
        else
        {
            flush();
            pending = band;
        }
    }
    flush();
    return changed;
}

// Collects the extent of everything that moves between ticks, as paint() draws it with shortcuts
// on. An item left out here could leave remains on screen when just the returned area is
// repainted.
void ResponseGraphPainter::findLiveArea (const OrvaneResponseGraphComponent& graph, ResponseGraphLiveArea& area)
{
    // Wider than any stroke's half width and its edge smoothing.
    constexpr float kMargin = 3.0f;
    area.reset (graph.getWidth());
    const auto plot = graph.getPlotArea();

    area.addPath (graph.drawnSpectrumLinePath, kMargin);

    // Same choice of paths as drawLiveCurves() makes, including Motion 2's precedence, and the
    // same thinned copies, which have fewer segments to walk.
    for (int s = 0; s < kNumStages; ++s)
        if (s != graph.selectedStage && graph.stageViews[(size_t) s].livePathValid)
            area.addPath (graph.drawnStageLivePaths[(size_t) s], kMargin);
    if (graph.m2ViewActive && graph.m2LivePathValid && graph.m2LivePathStage == graph.selectedStage)
        area.addPath (graph.drawnM2LivePath, kMargin);
    else if (graph.livePathValid && graph.livePathStage == graph.selectedStage)
        area.addPath (graph.drawnLivePath, kMargin);

    // The live ticks, as drawLiveTicks draws them.
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto& view = graph.stageViews[(size_t) s];
        const auto shown = motionShownFor (graph, s);
        if (shown == MotionShown::none || ! view.liveValid)
            continue;
        const float hz = shown == MotionShown::motion2 ? view.liveM2FrequencyHz : view.liveFrequencyHz;
        const float x = ResponseCurveCache::xForFrequency ((double) hz, plot);
        const float y = ResponseCurveCache::yForLevel (view.nodeGainDb, plot);
        const float e = s == graph.selectedStage ? 5.0f : 3.0f;
        area.addRect (juce::Rectangle<float>::leftTopRightBottom (x, y - e, x, y + e).expanded (kMargin));
    }

    // What follows belongs to the selected stage alone, so without a valid selection the area is
    // complete.
    if (graph.selectedStage < 0 || graph.selectedStage >= kNumStages)
        return;
    const auto i = (size_t) graph.selectedStage;
    const auto& view = graph.stageViews[i];
    const float y = ResponseCurveCache::yForLevel (view.nodeGainDb, plot);

    // The stereo-skew markers and their letters, as drawStereoSkewIndicators draws them.
    const float left = view.liveLeftFrequencyHz, right = view.liveRightFrequencyHz;
    if (view.liveValid && usableFrequency (left) && usableFrequency (right) && std::abs (left - right) >= 0.5f)
        for (const float hz : { left, right })
        {
            const float x = ResponseCurveCache::xForFrequency ((double) hz, plot);
            if (x < plot.getX() || x > plot.getRight())
                continue;
            // One box holds the marker and its letter: the line reaches 13 pixels either way, the
            // letter ends 25 below the level and is 18 wide.
            area.addRect (juce::Rectangle<float>::leftTopRightBottom (x - 9.0f, y - 13.0f, x + 9.0f, y + 25.0f)
                              .expanded (kMargin));
        }

    // The vowel readout, as drawMotionVowelReadout draws it.
    if (view.enabled && view.motionTarget == 3 && view.motionMovesStage && view.liveValid
        && FilterTypes::isFormant (graph.stageSnapshots[i].filterType))
    {
        const float x = ResponseCurveCache::xForFrequency ((double) view.liveFrequencyHz, plot);
        area.addRect (juce::Rectangle<float> (x - 30.0f, y + 26.0f, 60.0f, 12.0f).expanded (kMargin));
    }
}

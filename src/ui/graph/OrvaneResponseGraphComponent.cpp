/*
 * Turns the parameters, the engine's live stage records and the analyzer's spectra into node
 * positions and paths for the painter, and turns presses on nodes into parameter drags. tick
 * drives it: it reads every stage into stageViews and a snapshot, rebuilds the static curves if a
 * snapshot differs, refreshes the spectrum and the live curves, then compares the result with the
 * last painted frame to choose what to repaint. The live curves come after the stage reading
 * because they combine the stored snapshots with the live values in stageViews. While a node is
 * dragged, the live values and curves are held as they were.
 */
#include "ui/graph/OrvaneResponseGraphComponent.h"

#include "engine/PluginProcessor.h"
#include "engine/common/StageFrequency.h"
#include "engine/filters/FilterOutputs.h"
#include "params/OrvaneParamIDs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace
{
constexpr float kPlotInsetX = 14.0f;
constexpr float kPlotInsetY = 12.0f;
// Both the bottom of the spectrum's scale and the level at or below which a bin counts as silent.
constexpr float kSpectrumFloorDb = -96.0f;
constexpr int kAllPassPoints = 512;

using P = OrvaneParameterSlots;

using ResponseGraphReading::choiceIndex;
using ResponseGraphReading::isOn;
using ResponseGraphReading::positiveFiniteOr;

// A motion range of depth r around fc, within 20 Hz .. fmax (and the comb ceiling).
std::pair<float, float> motionRange (float fc, float depthHz, float intensity, float fmax, float fmaxComb, bool comb)
{
    float r = intensity * depthHz;
    // A depth that is not finite counts as no motion, since clamp would let a NaN through.
    // Intensity 0.5 with a depth of 10000 Hz gives 5000, cut to 4000.
    r = std::isfinite (r) ? std::clamp (r, 0.0f, 4000.0f) : 0.0f;
    float lo = StageFrequency::clamp (fc - r, fmax);
    float hi = StageFrequency::clamp (fc + r, fmax);
    if (comb)
    {
        // A comb is held under both ceilings, so the lower of the two decides.
        lo = StageFrequency::clamp (lo, fmaxComb);
        hi = StageFrequency::clamp (hi, fmaxComb);
    }
    return { lo, std::max (hi, lo) };
}

// NaN fails the first comparison, so this one test also keeps NaN away from the curve builders.
bool usableFrequency (float hz) noexcept { return hz > 0.0f && std::isfinite (hz); }
} // namespace

//==============================================================================
OrvaneResponseGraphComponent::OrvaneResponseGraphComponent (TheOrvaneAudioProcessor& processor)
    : processorRef (processor)
    , analyzer (processor.getAnalyzer())
    , drag (processor.parameterHandles)
    , handles (processor.parameterHandles)
{
    // The paint fills every pixel, so a repaint need not draw the window behind first.
    setOpaque (true);
}

OrvaneResponseGraphComponent::~OrvaneResponseGraphComponent()
{
    // Closed here, while the processor's parameters certainly outlive us: a host must
    // never keep a gesture that no release will end.
    endDrag (false);
}

// The component less 14 px at each side and 12 px at top and bottom: 400 x 200 leaves 372 x 176. A
// component smaller than its insets gives a zero size, never a negative one.
juce::Rectangle<float> OrvaneResponseGraphComponent::getPlotArea() const noexcept
{
    return { kPlotInsetX, kPlotInsetY, std::max ((float) getWidth() - 2.0f * kPlotInsetX, 0.0f),
             std::max ((float) getHeight() - 2.0f * kPlotInsetY, 0.0f) };
}

// Does not call onStageSelected, unlike a press on a node, so a listener may call this without
// being called back. The live curves follow at the next tick, as the stage is part of their key.
void OrvaneResponseGraphComponent::setSelectedStage (int stageIndex)
{
    selectedStage = juce::jlimit (0, kNumStages - 1, stageIndex);
    repaint();
}

// Shows a switch of Motion 2 before the next tick, at which readStage sets the same flag from the
// selected stage's parameters.
void OrvaneResponseGraphComponent::setM2ViewActive (bool shouldBeActive)
{
    if (m2ViewActive == shouldBeActive)
        return;
    m2ViewActive = shouldBeActive;
    repaint();
}

void OrvaneResponseGraphComponent::resized()
{
    // The plot moves under the pointer: a drag in progress ends here.
    endDrag();
    // The paths are in plot coordinates, so they must be rebuilt even with unchanged settings.
    // Only marks are set here: several resizes between two ticks cost one rebuild. The spectrum
    // needs no mark, its key holds the plot.
    responsePathsDirty = true;
    // The live curves are keyed by the plot width only; a new height must redraw them too.
    livePathWidth = -1;
    m2LivePathWidth = -1;
    stageLivePathsWidth = -1;
    fullLivePathsStale = true;
}

void OrvaneResponseGraphComponent::visibilityChanged()
{
    if (! isVisible())
        endDrag();
}

// Covers what visibilityChanged does not look at: being detached, or moved below a hidden parent.
// The walk goes up from this component and stops at the first hidden one, since a hidden graph may
// never get the release that would end the gesture.
void OrvaneResponseGraphComponent::parentHierarchyChanged()
{
    bool shown = getParentComponent() != nullptr;
    for (auto* c = static_cast<juce::Component*> (this); c != nullptr && shown; c = c->getParentComponent())
        shown = c->isVisible();
    if (! shown)
        endDrag();
}

//==============================================================================
juce::Point<float> OrvaneResponseGraphComponent::getNodeCentre (int stageIndex) const noexcept
{
    // Placed by the parameters' values, not the live ones, so a node stands still under motion and
    // can be grabbed. A type without gain sits on the 0 dB line.
    const auto plot = getPlotArea();
    const auto i = (size_t) juce::jlimit (0, kNumStages - 1, stageIndex);
    return { ResponseCurveCache::xForFrequency ((double) stageViews[i].frequencyHz, plot),
             ResponseCurveCache::yForLevel (stageViews[i].nodeGainDb, plot) };
}

int OrvaneResponseGraphComponent::findNodeAt (juce::Point<float> position) const noexcept
{
    // The selected node wins over a nearer neighbour as long as it is itself in reach,
    // so that a selected node stacked with others can always be taken again.
    if (selectedStage >= 0 && selectedStage < kNumStages
        && getNodeCentre (selectedStage).getDistanceFrom (position) <= kNodeHitRadius)
        return selectedStage;

    int nearest = -1;
    // Starting at the hit radius makes it the limit as well: a node exactly on it is missed here,
    // though the selected node above is still hit. With equal distances the lower stage wins.
    // Disabled stages can be hit too.
    float nearestDistance = kNodeHitRadius;
    for (int s = 0; s < kNumStages; ++s)
    {
        if (s == selectedStage)
            continue;
        const float distance = getNodeCentre (s).getDistanceFrom (position);
        if (distance < nearestDistance)
        {
            nearest = s;
            nearestDistance = distance;
        }
    }
    return nearest;
}

juce::String OrvaneResponseGraphComponent::verticalParamIdForType (int filterType, int stageNumber)
{
    return OrvaneParamIDs::parameterId (
        OrvaneParameters::spec (ResponseGraphNodeDrag::verticalSlotForType (filterType)), stageNumber);
}

void OrvaneResponseGraphComponent::mouseMove (const juce::MouseEvent& e)
{
    // Only a change of hovered node sets the cursor and repaints, so moving about inside one node
    // costs no more than the hit test.
    const int hit = findNodeAt (e.position);
    if (hit == hoveredNode)
        return;
    hoveredNode = hit;
    setMouseCursor (hit >= 0 ? juce::MouseCursor::UpDownLeftRightResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void OrvaneResponseGraphComponent::mouseExit (const juce::MouseEvent&)
{
    if (hoveredNode == -1)
        return;
    hoveredNode = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void OrvaneResponseGraphComponent::mouseDown (const juce::MouseEvent& e)
{
    // A press while a drag is still open means its release never reached us.
    endDrag();
    // Nodes are picked and dragged with the primary button only.
    if (! e.mods.isLeftButtonDown())
        return;

    const int hit = findNodeAt (e.position);
    if (hit < 0)
        return;

    // The selection is set before the callback, so that a listener reading it finds the new stage,
    // and the gesture opens only after the callback has returned.
    selectedStage = hit;
    repaint();
    if (onStageSelected)
        onStageSelected (hit);

    drag.begin (hit, e.position);
    setMouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor);
}

void OrvaneResponseGraphComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! drag.dragging)
        return;
    // A false from moveTo closes the gesture at once instead of leaving it open until the release.
    if (! drag.moveTo (e.position, e.mods.isShiftDown(), getPlotArea(), processorRef.getSampleRate()))
    {
        endDrag();
        return;
    }
    repaint();
}

void OrvaneResponseGraphComponent::mouseUp (const juce::MouseEvent&) { endDrag(); }

// May be called with no drag open, as a press or a resize does: a repaint follows only if end()
// returns true. The destructor passes false, so that a component being torn down asks for no
// repaint.
void OrvaneResponseGraphComponent::endDrag (bool stayingAlive)
{
    if (drag.end() && stayingAlive)
        repaint();
}

//==============================================================================
std::vector<float> OrvaneResponseGraphComponent::buildFrequencyGrid (const Snapshots& snapshots, int plotWidth)
{
    std::vector<float> grid;
    // The extra 512 is room for the dense points, not a limit: more of them only make the vector
    // grow.
    grid.reserve ((size_t) ResponseCurveCache::basePointCount (plotWidth) + 512);
    ResponseCurveCache::appendBasePoints (plotWidth, grid);
    for (const auto& s : snapshots)
        ResponseCurveCache::appendDensePoints (s, grid);
    // The dense points were appended after the base points; without sorting, a path through the
    // grid would run back to the left. Duplicates stay and only repeat a point.
    std::sort (grid.begin(), grid.end());
    return grid;
}

juce::Path OrvaneResponseGraphComponent::buildPathFromFrequencies (const std::vector<float>& grid,
                                                                   juce::Rectangle<float> plot,
                                                                   const std::function<float (double)>& levelDbAt)
{
    // Expects the grid in ascending order and keeps it as given. An empty grid gives an empty
    // path.
    juce::Path path;
    for (size_t i = 0; i < grid.size(); ++i)
    {
        const double f = grid[i];
        const float x = ResponseCurveCache::xForFrequency (f, plot);
        const float y = ResponseCurveCache::yForLevel (levelDbAt (f), plot);
        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
    return path;
}

float OrvaneResponseGraphComponent::stageLevelDb (const Snapshot& snapshot, double frequencyHz) noexcept
{
    return FilterResponseModel::levelDb (FilterResponseModel::computeStageComplexResponse (snapshot, frequencyHz));
}

float OrvaneResponseGraphComponent::compositeLevelDb (const Snapshots& snapshots, double frequencyHz) noexcept
{
    // Adding decibels multiplies the magnitudes, as for stages one after another: +6 dB and -2 dB
    // give +4 dB. A disabled stage adds 0 dB, and the floor in levelDb keeps a deep notch from
    // making the sum minus infinity.
    double total = 0.0;
    for (const auto& s : snapshots)
        total += (double) stageLevelDb (s, frequencyHz);
    return (float) total;
}

//==============================================================================
void OrvaneResponseGraphComponent::tick()
{
    const auto tick = readTickValues();

    Snapshots snapshots {};
    // Every stage is read even if the first already differs, because readStage also fills
    // stageViews, which the nodes and live curves need.
    for (int s = 0; s < kNumStages; ++s)
        snapshots[(size_t) s] = readStage (s, tick);

    bool changed = responsePathsDirty;
    for (size_t s = 0; s < (size_t) kNumStages && ! changed; ++s)
        changed = snapshots[s] != stageSnapshots[s];
    if (changed)
    {
        // Stored before the rebuild, which takes its settings from stageSnapshots and not from the
        // local copy.
        stageSnapshots = snapshots;
        rebuildResponsePaths();
    }

    updateSpectrum();

    // readStage skips the live records during a drag as well, so the live curves would have
    // nothing new to show.
    if (! dragging)
    {
        updateLiveResponsePath();
        updateM2LiveResponsePath();
        updateAllStagesLiveResponsePaths();
        painter.liveCurvesMayHaveChanged();
    }

    // With nothing moving and silence at the input, nothing drawn changes from one tick
    // to the next: the picture stays instead of being painted again 30 times a second.
    // Where only the live layers moved (audio playing, motion running), only the bands
    // they cover before and after are painted again: the rest of a large graph holds.
    const auto frame = takePaintedFrame();
    // Must follow all the updates above, as it measures what they left. It also runs when the
    // whole graph is repainted, so that the next tick has a correct earlier area to compare with.
    ResponseGraphPainter::findLiveArea (*this, liveAreaNow);
    lastTickRepaintArea.clear();
    if (changed || frame.beyondLiveLayers)
    {
        ++tickRepaints;
        lastTickRepaintArea.add (getLocalBounds());
        repaint();
    }
    else if (frame.any)
    {
        ++tickRepaints;
        // The earlier area is needed as well as the new one, or a curve that moved away would
        // leave its old trace on the screen.
        lastTickRepaintArea = ResponseGraphLiveArea::changedBetween (liveAreaShown, liveAreaNow, getHeight());
        for (const auto& area : lastTickRepaintArea)
            repaint (area);
    }
    // What was just measured becomes the shown area for the next tick, and the old one is reused
    // as storage.
    std::swap (liveAreaShown, liveAreaNow);
}

namespace
{
// Bit for bit: a NaN that stays counts as unchanged.
template <typename T>
bool copyIfDifferent (T& to, const T& from) noexcept
{
    // Comparing and copying raw bytes needs such a type. +0 and -0 count as different here, which
    // costs one repaint at most.
    static_assert (std::is_trivially_copyable_v<T>);
    if (std::memcmp (&to, &from, sizeof (T)) == 0)
        return false;
    to = from;
    return true;
}

// A view with only what the live layers draw cleared: what else of the stage is drawn.
ResponseGraphStageView withoutLiveFields (ResponseGraphStageView view) noexcept
{
    // A live field missing from this list would count as a change beyond the live layers and
    // repaint the whole graph at each tick that moves it, so a new live field belongs here too.
    view.liveFrequencyHz = view.liveM2FrequencyHz = 0.0f;
    view.liveLeftFrequencyHz = view.liveRightFrequencyHz = 0.0f;
    view.liveGainDb = view.liveFormantAmount = view.liveFormantVowel = 0.0f;
    view.liveValid = view.livePathValid = false;
    return view;
}

// Stage views are compared with their own operator, not byte by byte, since a struct of floats and
// flags may hold padding with arbitrary contents.
bool copyIfDifferent (std::array<ResponseGraphStageView, OrvaneResponseGraphComponent::kNumStages>& to,
                      const std::array<ResponseGraphStageView, OrvaneResponseGraphComponent::kNumStages>& from) noexcept
{
    bool changed = false;
    for (size_t s = 0; s < to.size(); ++s)
        if (to[s] != from[s])
        {
            to[s] = from[s];
            changed = true;
        }
    return changed;
}
} // namespace

OrvaneResponseGraphComponent::FrameChange OrvaneResponseGraphComponent::takePaintedFrame() noexcept
{
    // Every part is compared (no short cut), so the frame ends equal to the members.
    FrameChange change;
    // The first call finds paintedKnown false and reports a full change, as there is no earlier
    // frame to compare with.
    change.beyondLiveLayers = ! std::exchange (paintedKnown, true);
    // Has to run before the stages are copied below; after that both sides would be equal and a
    // moved node would go unnoticed.
    for (size_t s = 0; s < stageViews.size(); ++s)
        change.beyondLiveLayers |= withoutLiveFields (painted.stages[s]) != withoutLiveFields (stageViews[s]);
    change.any |= copyIfDifferent (painted.stages, stageViews);
    change.any |= copyIfDifferent (painted.spectrumDb, spectrumDb);
    // The focus and the Motion 2 view ask for a full repaint. The spectrum alone sets only any,
    // and then just the live bands are painted.
    change.beyondLiveLayers |= copyIfDifferent (painted.focusHz, currentFocusHz);
    change.beyondLiveLayers |= copyIfDifferent (painted.m2ViewActive, m2ViewActive);
    change.any |= copyIfDifferent (painted.livePathValid, livePathValid);
    change.any |= copyIfDifferent (painted.m2LivePathValid, m2LivePathValid);
    change.any |= change.beyondLiveLayers;
    return change;
}

OrvaneResponseGraphComponent::TickValues OrvaneResponseGraphComponent::readTickValues()
{
    // The globals are loaded once per tick, so that all stages are worked out from the same values
    // even if a parameter moves meanwhile.
    TickValues t;
    // The raw value is kept for the comparison of frames, while the stages work with a usable one:
    // a zero or non-finite focus reads as 1000 Hz.
    currentFocusHz = handles.global (P::gFocusHz).load();
    t.focusHz = positiveFiniteOr (currentFocusHz, 1000.0f);
    t.spread = positiveFiniteOr (handles.global (P::gSpread).load(), 1.0f);
    const double rate = processorRef.getSampleRate();
    // A rate that is zero, as before playback is prepared, is replaced so that the frequency
    // limits and curves can still be worked out.
    t.sampleRate = rate > 0.0 ? rate : 44100.0;
    t.maxHz = StageFrequency::maxFor (t.sampleRate);
    t.maxCombHz = StageFrequency::maxFor (t.sampleRate, StageFrequency::kCombMaxRatio);
    // Motion 1's scope is the one the engine ran the last block with; Motion 2's the parameter.
    t.motion1Global = processorRef.lastBlockRanMotion1Global();
    t.motion2Global = isOn (handles.global (P::gM2Scope).load());
    t.globalM2Enabled = isOn (handles.global (P::gGlobalM2Enabled).load());
    t.globalM2DepthHz = handles.global (P::gGlobalM2FrequencyDepthHz).load();
    t.globalModDepthHz = handles.global (P::gGlobalModDepthHz).load();
    t.globalMotionAmount = handles.global (P::gGlobalMotionAmount).load();
    t.globalM2MotionAmount = handles.global (P::gGlobalM2MotionAmount).load();
    t.sidechainEnabled = isOn (handles.global (P::gSidechainEnabled).load());
    t.intensity = handles.global (P::gMotionIntensityPercent).load() * 0.01f;
    return t;
}

OrvaneResponseGraphComponent::Snapshot OrvaneResponseGraphComponent::readStage (int s, const TickValues& tick)
{
    auto& v = stageViews[(size_t) s];
    const auto stage = [this, s] (P::StageParam slot) { return handles.stage (s, slot).load(); };

    const float fc = StageFrequency::shownHz (tick.focusHz, stage (P::sOctaveOffset), tick.spread);
    v.frequencyHz = fc;

    const int type = ResponseGraphReading::filterTypeOf (stage (P::sFilterMode));
    const float gain = stage (P::sGainDb);
    // A type without gain, or a gain that is not finite, puts the node at 0 dB.
    v.nodeGainDb = (FilterTypes::hasGain (type) && std::isfinite (gain)) ? std::clamp (gain, -24.0f, 24.0f) : 0.0f;
    v.enabled = isOn (stage (P::sEnabled));

    // Motion 1.
    const float depth1 = tick.motion1Global ? tick.globalModDepthHz : stage (P::sModDepthHz);
    v.motionDepthHz = depth1;
    const bool comb = FilterTypes::isComb (type);
    std::tie (v.motionRangeLowHz, v.motionRangeHighHz) = motionRange (fc, depth1, tick.intensity, tick.maxHz,
                                                                      tick.maxCombHz, comb);
    const int target1 = choiceIndex (stage (P::sMotionTarget), 0, 4);
    v.motionTarget = std::clamp (target1, 0, 4);
    const float amount1 = tick.motion1Global ? tick.globalMotionAmount : stage (P::sMotionAmount);
    // Target 0 is the frequency and moves by a depth in Hz. The other targets move by a signed
    // amount, where anything within 0.0001 of zero counts as still.
    v.motionMovesStage = target1 == 0 ? depth1 > 0.0f : std::abs (amount1) > 0.0001f;

    // Motion 2.
    const bool on2 = tick.motion2Global ? tick.globalM2Enabled : isOn (stage (P::sM2Enabled));
    const int target2 = choiceIndex (stage (P::sM2Target), 0, 6);
    const float depth2 = tick.motion2Global ? tick.globalM2DepthHz : stage (P::sM2FrequencyDepthHz);
    v.m2FrequencyActive = target2 == 0 && on2 && depth2 > 0.0f;
    std::tie (v.m2RangeLowHz, v.m2RangeHighHz) = motionRange (fc, depth2, tick.intensity, tick.maxHz, tick.maxCombHz,
                                                              comb);
    const float amount2 = tick.motion2Global ? tick.globalM2MotionAmount : stage (P::sM2MotionAmount);
    // Targets above 4 do not count as moving the stage, so on their own they bring up no live
    // curve.
    const bool m2Moves = on2 && target2 >= 0 && target2 <= 4
                         && (target2 == 0 ? depth2 > 0.0f : std::abs (amount2) > 0.0001f);

    // Sidechain.
    const bool sidechainMoves = std::abs (stage (P::sSidechainDepthPercent)) > 0.0001f
                                && isOn (stage (P::sSidechainEnabled)) && tick.sidechainEnabled;

    // Decides which stages updateAllStagesLiveResponsePaths draws. A single source of motion is
    // enough, but a disabled stage is never animated.
    v.animated = v.enabled && (v.motionMovesStage || m2Moves || sidechainMoves);
    // The Motion 2 view follows the selected stage, or the global switch when Motion 2's scope is
    // global.
    if (s == selectedStage)
        m2ViewActive = on2;

    const float q = stage (P::sResonance);
    if (FilterTypes::isAllPass (type))
        updateAllPassBand (s, fc, q, tick);

    // Skipping the record leaves the view's last live values in place until the drag ends.
    if (! dragging)
        readLiveRecord (s);

    // A disabled stage keeps the default fields, so switching it on or off is a change.
    Snapshot snapshot;
    snapshot.enabled = v.enabled;
    // Set for a disabled stage too, so its snapshot still differs when its frequency or the rate
    // moves.
    snapshot.frequencyHz = fc;
    snapshot.sampleRate = tick.sampleRate;
    if (snapshot.enabled)
    {
        snapshot.filterType = type;
        // Q and gain go in as read, since the response model does its own clamping; the clamped
        // gain above is for the node only.
        snapshot.resonance = q;
        snapshot.gainDb = gain;
        snapshot.combFeedback = stage (P::sCombFeedback);
        snapshot.combDamping = stage (P::sCombDamping);
        snapshot.formantVowel = stage (P::sFormantVowel);
        snapshot.formantAmount = stage (P::sFormantAmount);
        snapshot.mixPercent = stage (P::sMixPercent);
    }
    return snapshot;
}

void OrvaneResponseGraphComponent::readLiveRecord (int s)
{
    const auto& record = processorRef.stageLiveStates()[(size_t) s];
    // Single words, each as the audio thread last wrote it: a tick may see two blocks
    // mixed in one record, which a picture can take.
    const bool valid = record.isValid();
    const auto live = record.read();

    auto& v = stageViews[(size_t) s];
    // With an invalid record the old live values stay in the view, but this flag keeps the live
    // curves from using them.
    v.liveValid = valid;
    if (! valid)
        return;
    v.liveFrequencyHz = live.frequencyHz;
    v.liveM2FrequencyHz = live.m2OnlyFrequencyHz;
    v.liveLeftFrequencyHz = live.leftFrequencyHz;
    v.liveRightFrequencyHz = live.rightFrequencyHz;
    v.liveGainDb = live.gainDb;
    v.liveFormantAmount = live.formantAmount;
    v.liveFormantVowel = live.formantVowel;
}

void OrvaneResponseGraphComponent::updateAllPassBand (int s, float stageHz, float rawQ, const TickValues& tick)
{
    // Tested before clamping, which would pass a NaN on: the key would then never match and the
    // band would be searched again at every tick.
    const float q = std::isfinite (rawQ) ? std::clamp (rawQ, 0.3f, 20000.0f) : 0.3f;
    const float fa = std::clamp (stageHz, 20.0f, tick.maxHz);
    const double fs = tick.sampleRate;

    // Saves 512 response evaluations per stage and tick while nothing changed. The band found last
    // time remains in stageViews, so an early return leaves it valid.
    auto& key = allPassKeys[(size_t) s];
    if (key.hz == fa && key.q == q && key.rate == fs)
        return;
    key = { fa, q, fs };

    auto& v = stageViews[(size_t) s];
    // The fallback is a band of no width at the centre, which stays if the rate is not finite or
    // either crossing is not found.
    v.allPassBandLowHz = v.allPassBandHighHz = fa;
    if (! std::isfinite (fs))
        return;

    // The unwrapped phase on 512 log-spaced points from 1 Hz to 0.999 of Nyquist.
    double frequencies[kAllPassPoints], phases[kAllPassPoints];
    // The grid starts at 10^0 = 1 Hz; at a rate of 48000 it ends at 23976 Hz, just short of
    // Nyquist, where the tangent in the filter's response has its pole.
    const double topDecade = std::log10 (0.5 * 0.999 * fs);
    double previous = 0.0, sum = 0.0;
    for (int k = 0; k < kAllPassPoints; ++k)
    {
        const double f = std::pow (10.0, (double) k / (double) (kAllPassPoints - 1) * topDecade);
        const auto h = FilterResponseModel::detail::computeAllPassComplexResponse (fa, q, fs, f);
        const double phase = std::atan2 (h.imag(), h.real());
        // atan2 jumps by a full turn at +-pi, while the searched phase has to run on. From -3.0 to
        // 3.1 the step is 6.1, which becomes -0.183 after taking off a turn, so the sum goes on to
        // about -3.183.
        double delta = phase - previous;
        if (delta > juce::MathConstants<double>::pi)
            delta -= juce::MathConstants<double>::twoPi;
        if (delta < -juce::MathConstants<double>::pi)
            delta += juce::MathConstants<double>::twoPi;
        sum += delta;
        previous = phase;
        frequencies[k] = f;
        phases[k] = sum;
    }

    // Finds the first pair of points around the target, whether rising or falling, and
    // interpolates between them. For -1.571 between -1.5 at 990 Hz and -1.6 at 1010 Hz, u is 0.71
    // and the result 1004.2 Hz. Without a crossing it gives -1.
    const auto crossing = [&] (double target) -> float
    {
        for (int k = 1; k < kAllPassPoints; ++k)
        {
            const double a = phases[k - 1], b = phases[k];
            if ((a >= target && target >= b) || (a <= target && target <= b))
            {
                // On a flat stretch the division would have a divisor near zero, so the left point
                // is taken.
                const double u = std::abs (b - a) <= 1.0e-12 ? 0.0 : (target - a) / (b - a);
                return (float) (frequencies[k - 1] + (frequencies[k] - frequencies[k - 1]) * u);
            }
        }
        return -1.0f;
    };
    // A second-order all-pass turns from 0 to -2 pi and passes -pi at its centre, so the
    // quarter-turn points to either side, -pi/2 and -3 pi/2, bound the band.
    const float low = crossing (-juce::MathConstants<double>::halfPi);
    const float high = crossing (-1.5 * juce::MathConstants<double>::pi);
    if (high > low && low > 0.0f && high > 0.0f)
    {
        v.allPassBandLowHz = low;
        v.allPassBandHighHz = high;
    }
}

void OrvaneResponseGraphComponent::rebuildResponsePaths()
{
    curves.buildStaticCurves (stageSnapshots, getPlotArea(), stagePaths, compositePath);
    // Index -1 precedes the stages because there is one composite path besides theirs. The painter
    // hears only of paths that were really rebuilt.
    for (int s = -1; s < kNumStages; ++s)
        if (curves.pathRebuilt (s))
            painter.pathRebuilt (s);
    responsePathsDirty = false;
}

//==============================================================================
bool OrvaneResponseGraphComponent::SpectrumKey::operator== (const SpectrumKey& o) const noexcept
{
    // These fields are all that the built spectrum depends on. A further input to updateSpectrum
    // has to be added here, or its change would leave the old paths standing.
    return leftSequence == o.leftSequence && rightSequence == o.rightSequence && resetPending == o.resetPending
           && rate == o.rate && plot == o.plot;
}

void OrvaneResponseGraphComponent::updateSpectrum()
{
    // A channel publishes a frame every 2048 samples, less often than some ticks come:
    // with no new frame, no reset and the same rate and plot, the paths stand as built.
    const double rate = processorRef.getSampleRate();
    // The sequences are read before the spectra are copied: a frame published in between makes the
    // next tick's key differ, so it is picked up then and not lost.
    SpectrumKey key;
    key.leftSequence = analyzer.leftSpectrum.getPublishSequence();
    key.rightSequence = analyzer.rightSpectrum.getPublishSequence();
    key.resetPending = analyzer.isAnalysisResetPending();
    key.rate = rate > 0.0 ? rate : 44100.0;
    key.plot = getPlotArea();
    if (key == spectrumKey)
        return;
    ++spectrumBuilds;

    // While a reset of the analyzer is pending both channels read as its floor; a copy
    // that cannot be taken whole keeps the channel's last good values (and is tried
    // again at the next tick). A sequence read while a frame was being published is odd
    // and matches no later key.
    spectrumKey = analyzer.readDisplaySpectra (spectrumLeftDb.data(), spectrumRightDb.data()) ? key : SpectrumKey {};

    // The power average of the two channels (the level of their RMS magnitude), floored
    // at -96 dB: a level at or below the floor adds no energy.
    constexpr double kPowerPerDb = 0.23025850929940457; // ln 10 / 10
    // Averaging is done on power, not on decibels: two channels at -20 dB give -20 dB, and one at
    // -20 dB beside a silent one gives about -23 dB. If both are silent the power is zero, and the
    // floor is used instead of the logarithm of zero.
    for (size_t k = 0; k < (size_t) kSpectrumBins; ++k)
    {
        const float l = spectrumLeftDb[k], r = spectrumRightDb[k];
        const double a = l > kSpectrumFloorDb ? std::exp (kPowerPerDb * (double) l) : 0.0;
        const double b = r > kSpectrumFloorDb ? std::exp (kPowerPerDb * (double) r) : 0.0;
        const double power = 0.5 * (a + b);
        spectrumDb[k] = power > 0.0 ? (float) std::max (10.0 * std::log10 (power), (double) kSpectrumFloorDb)
                                    : kSpectrumFloorDb;
    }

    spectrumSampleRate = key.rate;
    // Cleared before the size test, so that a plot with no area ends with empty paths and not with
    // those of the former size.
    spectrumLinePath.clear();
    spectrumFillPath.clear();
    drawnSpectrumLinePath.clear();

    const auto plot = key.plot;
    const float w = plot.getWidth(), h = plot.getHeight();
    // The spectrum stops at Nyquist if that is below 20 kHz: at a rate of 22050 it ends at 11025
    // Hz.
    const double top = std::min (0.5 * spectrumSampleRate, 20000.0);
    if (w <= 0.0f || h <= 0.0f || top <= 20.0)
    {
        // The painter is told of the empty outline too, so that it does not go on with the
        // previous one.
        painter.spectrumChanged (drawnSpectrumLinePath, plot);
        return;
    }

    // One point per pixel column (and one more); the columns' bins hold while the
    // width and the rate do.
    const int columns = (int) w >= 2 ? (int) w : 1;
    if (spectrumColumnsWidth != w || spectrumColumnsRate != spectrumSampleRate)
    {
        // One entry more than there are columns, because both ends are included; in a plot of
        // whole-pixel width the last point lands on the right edge.
        spectrumColumns.resize ((size_t) columns + 1);
        for (int i = 0; i <= columns; ++i)
        {
            const float x = std::min (plot.getX() + (float) i, plot.getRight());
            const float u = std::clamp ((x - plot.getX()) / w, 0.0f, 1.0f);
            // Three decades from 20 Hz to 20 kHz across the width: the middle, u = 0.5, is about
            // 632 Hz. Past the top frequency the columns repeat the last value.
            const double f = std::min (std::pow (10.0, 3.0 * u + std::log10 (20.0)), top);
            // A position between bins, split into the whole bin and a fraction. At a rate of
            // 48000, 632.5 Hz lies at 26.99: bin 26, almost all the way to bin 27.
            const float p = std::clamp ((float) (f * 2048.0 / spectrumSampleRate), 0.0f, (float) (kSpectrumBins - 1));
            const int bin = (int) p;
            spectrumColumns[(size_t) i] = { bin, p - (float) bin };
        }
        spectrumColumnsWidth = w;
        spectrumColumnsRate = spectrumSampleRate;
    }

    // The outline, and the same points closed along the bottom edge for the area under it.
    spectrumLinePath.preallocateSpace (3 * (columns + 1));
    spectrumFillPath.preallocateSpace (3 * (columns + 4));
    for (int i = 0; i <= columns; ++i)
    {
        const auto column = spectrumColumns[(size_t) i];
        const auto k = (size_t) column.bin;
        // Interpolates in decibels towards the next bin. For the last bin the index arithmetic
        // gives that bin again, so the difference is zero and nothing past the end is read.
        const float v = spectrumDb[k]
                        + (spectrumDb[std::min (k, (size_t) kSpectrumBins - 2) + 1] - spectrumDb[k]) * column.fraction;
        const float x = std::min (plot.getX() + (float) i, plot.getRight());
        // The spectrum's own scale: 0 dB at the top of the plot, -96 dB at the bottom.
        const float y = v < kSpectrumFloorDb ? plot.getBottom()
                                             : plot.getY() + h * (1.0f - (std::min (v, 0.0f) + 96.0f) / 96.0f);
        if (i == 0)
        {
            spectrumLinePath.startNewSubPath (x, y);
            spectrumFillPath.startNewSubPath (x, y);
        }
        else
        {
            spectrumLinePath.lineTo (x, y);
            spectrumFillPath.lineTo (x, y);
        }
    }

    spectrumFillPath.lineTo (plot.getRight(), plot.getBottom());
    spectrumFillPath.lineTo (plot.getX(), plot.getBottom());
    spectrumFillPath.closeSubPath();

    ResponseCurveCache::thinForDrawing (spectrumLinePath, ResponseGraphPainter::kThinningTolerance,
                                        drawnSpectrumLinePath);
    painter.spectrumChanged (drawnSpectrumLinePath, plot);
}

//==============================================================================
int OrvaneResponseGraphComponent::livePathWidthNow() const noexcept { return (int) getPlotArea().getWidth(); }

// A selection outside the stages gives a default view, so no element outside the array is read.
ResponseGraphStageView OrvaneResponseGraphComponent::selectedView() const noexcept
{
    return selectedStage >= 0 && selectedStage < kNumStages ? stageViews[(size_t) selectedStage]
                                                            : ResponseGraphStageView {};
}

OrvaneResponseGraphComponent::Snapshot OrvaneResponseGraphComponent::liveSnapshotOf (int s) const
{
    const auto& v = stageViews[(size_t) s];
    // Type, Q, comb settings, mix and rate stay the parameters'; only the four values below come
    // from the engine.
    auto snapshot = stageSnapshots[(size_t) s];
    snapshot.frequencyHz = v.liveFrequencyHz;
    snapshot.gainDb = v.liveGainDb;
    snapshot.formantAmount = v.liveFormantAmount;
    snapshot.formantVowel = v.liveFormantVowel;
    return snapshot;
}

void OrvaneResponseGraphComponent::refreshSelectedCurve (bool shown, const Snapshot& snapshot, juce::Path& drawn,
                                                         bool& valid, int& stage, int& width, Snapshot& key)
{
    // Forgetting the stage forces a new build when the curve is next shown, whatever the other
    // keys hold.
    if (! shown)
    {
        valid = false;
        stage = -1;
        return;
    }
    const int w = livePathWidthNow();
    // Each caller passes its own path and keys, so the Motion 1 and Motion 2 curves are rebuilt
    // independently of each other.
    if (stage != selectedStage || width != w || snapshot != key)
    {
        curves.buildDrawnStageCurve (snapshot, getPlotArea(), ResponseGraphPainter::kThinningTolerance, drawn);
        // Only the thinned curve is built now; the full one waits until buildFullLivePaths is
        // asked for it.
        fullLivePathsStale = true;
        stage = selectedStage;
        width = w;
        key = snapshot;
    }
    valid = true;
}

void OrvaneResponseGraphComponent::updateLiveResponsePath()
{
    const int sel = selectedStage;
    const auto v = selectedView();
    // Needs Motion 1 itself to move the stage. One moved only by Motion 2 or the sidechain gets
    // its live curve from updateAllStagesLiveResponsePaths.
    const bool shown = v.enabled && v.motionMovesStage && v.liveValid && usableFrequency (v.liveFrequencyHz);
    refreshSelectedCurve (shown, shown ? liveSnapshotOf (sel) : Snapshot {}, drawnLivePath, livePathValid,
                          livePathStage, livePathWidth, livePathSnapshot);
}

void OrvaneResponseGraphComponent::updateM2LiveResponsePath()
{
    const auto v = selectedView();
    const bool shown = v.enabled && v.m2FrequencyActive && v.liveValid && usableFrequency (v.liveM2FrequencyHz);
    // Only the frequency moves: gain and formant values stay the parameters'.
    Snapshot snapshot;
    if (shown)
    {
        // Copied only when shown, which also means that the selection is a valid index.
        snapshot = stageSnapshots[(size_t) selectedStage];
        snapshot.frequencyHz = v.liveM2FrequencyHz;
    }
    refreshSelectedCurve (shown, snapshot, drawnM2LivePath, m2LivePathValid, m2LivePathStage, m2LivePathWidth,
                          m2LivePathSnapshot);
}

void OrvaneResponseGraphComponent::updateAllStagesLiveResponsePaths()
{
    const int w = livePathWidthNow();
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto i = (size_t) s;
        auto& v = stageViews[i];
        // Clearing the flag also makes takePaintedFrame see the curve disappear, so its old place
        // is painted again.
        if (! v.animated || ! v.enabled || ! v.liveValid || ! usableFrequency (v.liveFrequencyHz))
        {
            v.livePathValid = false;
            continue;
        }
        const auto snapshot = liveSnapshotOf (s);
        if (stageLivePathsWidth != w || snapshot != stageLiveSnapshots[i])
        {
            // The selected stage's Motion 1 curve, built earlier in this tick from the same
            // snapshot at the same width, is this very curve.
            if (s == livePathStage && livePathValid && livePathWidth == w && ! (snapshot != livePathSnapshot))
                drawnStageLivePaths[i] = drawnLivePath;
            else
                curves.buildDrawnStageCurve (snapshot, getPlotArea(), ResponseGraphPainter::kThinningTolerance,
                                             drawnStageLivePaths[i]);
            stageLiveSnapshots[i] = snapshot;
            fullLivePathsStale = true;
        }
        v.livePathValid = true;
    }
    stageLivePathsWidth = w;
}

//==============================================================================
void OrvaneResponseGraphComponent::buildFullLivePaths()
{
    if (! fullLivePathsStale)
        return;
    // The snapshots that served as keys for the thinned curves are used again, so both forms show
    // the same settings. Curves not shown are passed over.
    const auto plot = getPlotArea();
    if (livePathValid)
        curves.buildStageCurve (livePathSnapshot, plot, livePath);
    if (m2LivePathValid)
        curves.buildStageCurve (m2LivePathSnapshot, plot, m2LivePath);
    for (size_t s = 0; s < (size_t) kNumStages; ++s)
        if (stageViews[s].livePathValid)
            curves.buildStageCurve (stageLiveSnapshots[s], plot, stageLivePaths[s]);
    fullLivePathsStale = false;
}

void OrvaneResponseGraphComponent::paint (juce::Graphics& g)
{
    // The full paths have to be ready before the painter runs, as it reads them from this
    // component.
    if (paintWithoutShortcuts)
        buildFullLivePaths();
    painter.paint (g, *this);
}

#include "ui/graph/OrvaneResponseGraphComponent.h"

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
#include "ui/look/KavrinTypography.h"
#include "ui/look/OrvanePalette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace
{
constexpr float kPlotInsetX = 14.0f;
constexpr float kPlotInsetY = 12.0f;
constexpr float kSpectrumFloorDb = -96.0f;
constexpr int kAllPassPoints = 512;

float read (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? value->load (std::memory_order_relaxed) : std::numeric_limits<float>::quiet_NaN();
}

bool isOn (float raw) noexcept { return raw >= 0.5f; }

// A value greater than 0 and finite, else the fallback.
float positiveFiniteOr (float value, float fallback) noexcept
{
    return (value > 0.0f && std::isfinite (value)) ? value : fallback;
}

// A choice's index: the nearest integer, halves away from zero (NaN reads as the lowest).
int choiceIndex (float raw, int lowest, int highest) noexcept
{
    if (std::isnan (raw))
        return lowest;
    return (int) std::round (std::clamp (raw, (float) lowest - 1.0f, (float) highest + 1.0f));
}

float limitedOr800 (float hz, float lo, float hi) noexcept
{
    return std::isfinite (hz) ? std::clamp (hz, lo, hi) : 800.0f;
}

// A motion range of depth r around fc, within 20 Hz .. fmax (and the comb ceiling).
std::pair<float, float> motionRange (float fc, float depthHz, float intensity, float fmax, float fmaxComb, bool comb)
{
    float r = intensity * depthHz;
    r = std::isfinite (r) ? std::clamp (r, 0.0f, 4000.0f) : 0.0f;
    float lo = limitedOr800 (fc - r, 20.0f, fmax);
    float hi = limitedOr800 (fc + r, 20.0f, fmax);
    if (comb)
    {
        lo = limitedOr800 (lo, 20.0f, fmaxComb);
        hi = limitedOr800 (hi, 20.0f, fmaxComb);
    }
    return { lo, std::max (hi, lo) };
}

bool usableFrequency (float hz) noexcept { return hz > 0.0f && std::isfinite (hz); }
} // namespace

//==============================================================================
OrvaneResponseGraphComponent::OrvaneResponseGraphComponent (TheOrvaneAudioProcessor& processor)
    : processorRef (processor)
{
    // The paint fills every pixel, so a repaint need not draw the window behind first.
    setOpaque (true);
    auto& state = processor.apvts;
    const auto raw = [&state] (const juce::String& id) { return state.getRawParameterValue (id); };

    namespace ids = OrvaneParamIDs;
    globals.focusHz = raw (ids::focusHz);
    globals.spread = raw (ids::spread);
    globals.m2Scope = raw (ids::m2Scope);
    globals.globalM2Enabled = raw (ids::globalM2Enabled);
    globals.globalM2FrequencyDepthHz = raw (ids::globalM2FrequencyDepthHz);
    globals.globalModDepthHz = raw (ids::globalModDepthHz);
    globals.globalMotionAmount = raw (ids::globalMotionAmount);
    globals.globalM2MotionAmount = raw (ids::globalM2MotionAmount);
    globals.sidechainEnabled = raw (ids::sidechainEnabled);
    globals.motionIntensityPercent = raw (ids::globalMotionIntensityPercent);

    for (int s = 0; s < kNumStages; ++s)
    {
        const int n = s + 1;
        const auto stage = [&] (const char* suffix) { return raw (ids::stageParam (n, suffix)); };
        auto& p = stageParameters[(size_t) s];
        p.octaveOffset = stage ("_octaveOffset");
        p.filterMode = stage ("_filterMode");
        p.gainDb = stage ("_gainDb");
        p.enabled = stage ("_enabled");
        p.modDepthHz = stage ("_modDepthHz");
        p.motionTarget = stage ("_motionTarget");
        p.motionAmount = stage ("_motionAmount");
        p.m2Enabled = stage ("_m2Enabled");
        p.m2Target = stage ("_m2Target");
        p.m2FrequencyDepthHz = stage ("_m2FrequencyDepthHz");
        p.m2MotionAmount = stage ("_m2MotionAmount");
        p.sidechainDepthPercent = raw (ids::stagePrefixed ("stageSidechainDepthPercent", n));
        p.sidechainEnabled = raw (ids::stagePrefixed ("stageSidechainEnabled", n));
        p.resonance = stage ("_resonance");
        p.combFeedback = stage ("_combFeedback");
        p.combDamping = stage ("_combDamping");
        p.formantVowel = stage ("_formantVowel");
        p.formantAmount = stage ("_formantAmount");
        p.mixPercent = stage ("_mixPercent");
    }

    setOpaque (true);
    startTimer (kTimerMs);
}

OrvaneResponseGraphComponent::~OrvaneResponseGraphComponent()
{
    // Closed here, while the processor's parameters certainly outlive us: a host must
    // never keep a gesture that no release will end.
    endDrag (false);
    stopTimer();
}

juce::Rectangle<float> OrvaneResponseGraphComponent::getPlotArea() const noexcept
{
    return { kPlotInsetX, kPlotInsetY, std::max ((float) getWidth() - 2.0f * kPlotInsetX, 0.0f),
             std::max ((float) getHeight() - 2.0f * kPlotInsetY, 0.0f) };
}

void OrvaneResponseGraphComponent::setSelectedStage (int stageIndex)
{
    selectedStage = juce::jlimit (0, kNumStages - 1, stageIndex);
    repaint();
}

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
    responsePathsDirty = true;
    // The live curves are keyed by the plot width only; a new height must redraw them too.
    livePathWidth = -1;
    m2LivePathWidth = -1;
    stageLivePathsWidth = -1;
}

void OrvaneResponseGraphComponent::visibilityChanged()
{
    if (! isVisible())
        endDrag();
}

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
    const auto plot = getPlotArea();
    const auto i = (size_t) juce::jlimit (0, kNumStages - 1, stageIndex);
    return { ResponseCurveCache::xForFrequency ((double) stageFrequencyHz[i], plot),
             ResponseCurveCache::yForLevel (nodeGainDb[i], plot) };
}

int OrvaneResponseGraphComponent::findNodeAt (juce::Point<float> position) const noexcept
{
    // The selected node wins over a nearer neighbour as long as it is itself in reach,
    // so that a selected node stacked with others can always be taken again.
    if (selectedStage >= 0 && selectedStage < kNumStages
        && getNodeCentre (selectedStage).getDistanceFrom (position) <= kNodeHitRadius)
        return selectedStage;

    int nearest = -1;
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
    const char* suffix = "_resonance";
    switch (filterType)
    {
        case 4: // low shelf
        case 5: // high shelf
        case 6: // peak
            suffix = "_gainDb";
            break;
        case 7: suffix = "_combFeedback"; break;
        case 8: suffix = "_formantAmount"; break;
        default: break;
    }
    return OrvaneParamIDs::stageParam (stageNumber, suffix);
}

juce::RangedAudioParameter* OrvaneResponseGraphComponent::stageParameter (int stageNumber, const char* suffix) const
{
    return processorRef.apvts.getParameter (OrvaneParamIDs::stageParam (stageNumber, suffix));
}

float OrvaneResponseGraphComponent::rawValue (const juce::String& id) const
{
    return read (processorRef.apvts.getRawParameterValue (id));
}

void OrvaneResponseGraphComponent::mouseMove (const juce::MouseEvent& e)
{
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

    const int hit = findNodeAt (e.position);
    if (hit < 0)
        return;

    selectedStage = hit;
    repaint();
    if (onStageSelected)
        onStageSelected (hit);

    const int n = hit + 1;
    const auto& stage = stageParameters[(size_t) hit];
    dragging = true;
    dragNode = hit;
    dragStartPosition = e.position;
    dragStartFocusHz = read (globals.focusHz);
    dragStartSpread = read (globals.spread);
    dragStageWasEnabled = isOn (read (stage.enabled));
    dragFilterType = std::clamp (choiceIndex (read (stage.filterMode), 0, 9), 0, 9);
    octaveParameter = stageParameter (n, "_octaveOffset");
    enabledParameter = stageParameter (n, "_enabled");
    const auto verticalId = verticalParamIdForType (dragFilterType, n);
    verticalParameter = processorRef.apvts.getParameter (verticalId);
    dragStartVerticalValue = verticalParameter != nullptr ? rawValue (verticalId) : 0.0f;

    setMouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor);
    // The curves follow the pointer at a faster refresh while the drag lasts.
    startTimer (kDragTimerMs);
}

void OrvaneResponseGraphComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    // The stage's type changed under the drag (automation, another control): the axis
    // the drag was set up for no longer means the same, so the drag ends here.
    const int type = std::clamp (choiceIndex (read (stageParameters[(size_t) dragNode].filterMode), 0, 9), 0, 9);
    if (type != dragFilterType)
    {
        endDrag();
        return;
    }

    const auto p = e.position;
    const bool horizontal = std::abs (p.x - dragStartPosition.x) > kDragDeadZone;
    const bool vertical = std::abs (p.y - dragStartPosition.y) > kDragDeadZone;

    // A drag on a disabled stage switches it on, once, as an undo step of its own.
    if ((horizontal || vertical) && ! dragStageWasEnabled && ! dragEnabledStage)
    {
        if (enabledParameter != nullptr)
        {
            enabledParameter->beginChangeGesture();
            enabledParameter->setValueNotifyingHost (1.0f);
            enabledParameter->endChangeGesture();
        }
        dragEnabledStage = true;
    }

    if (horizontal && octaveParameter != nullptr)
    {
        if (! octaveGestureActive)
            octaveParameter->beginChangeGesture();
        octaveGestureActive = true;

        const double rate = processorRef.getSampleRate();
        const double fs = rate > 0.0 ? rate : 44100.0;
        const float span = (float) getWidth() - 2.0f * kPlotInsetX;
        const float u = span > 0.0f ? std::clamp ((p.x - kPlotInsetX) / span, 0.0f, 1.0f) : 0.0f;
        float f = (float) std::pow (10.0, 3.0 * (double) u + std::log10 (20.0));
        f = limitedOr800 (f, 20.0f, std::max ((float) (0.45 * fs), 20.0f));
        if (dragFilterType == 7)
            f = limitedOr800 (f, 20.0f, std::max ((float) (0.25 * fs), 20.0f));

        // The pointer's frequency relative to the focus and spread the press saw.
        const float focus = positiveFiniteOr (dragStartFocusHz, 1000.0f);
        const float spread = positiveFiniteOr (dragStartSpread, 1.0f);
        f = positiveFiniteOr (f, focus);
        float octave = std::log2 (f / focus) / spread;
        octave = std::isfinite (octave) ? std::clamp (octave, -10.0f, 10.0f) : OrvaneChain::kDefaultOctaveOffset;
        octaveParameter->setValueNotifyingHost (octaveParameter->convertTo0to1 (octave));
    }

    if (vertical && verticalParameter != nullptr)
    {
        if (! verticalGestureActive)
            verticalParameter->beginChangeGesture();
        verticalGestureActive = true;

        // Relative to the press: the plot's height is the whole range, a quarter with Shift.
        const float k = std::max (std::max ((float) getHeight() - 2.0f * kPlotInsetY, 0.0f), 1.0f)
                        * (e.mods.isShiftDown() ? 4.0f : 1.0f);
        const float v = verticalParameter->convertTo0to1 (dragStartVerticalValue) + (dragStartPosition.y - p.y) / k;
        verticalParameter->setValueNotifyingHost (std::clamp (v, 0.0f, 1.0f));
    }

    repaint();
}

void OrvaneResponseGraphComponent::mouseUp (const juce::MouseEvent&) { endDrag(); }

void OrvaneResponseGraphComponent::endDrag (bool stayingAlive)
{
    if (! dragging)
        return;

    // The state goes back to idle before the gestures close: a listener reacting to the
    // end (an undo step, a host) finds no drag to end a second time.
    auto* octave = std::exchange (octaveParameter, nullptr);
    auto* vertical = std::exchange (verticalParameter, nullptr);
    const bool octaveOpen = std::exchange (octaveGestureActive, false);
    const bool verticalOpen = std::exchange (verticalGestureActive, false);
    dragging = false;
    dragNode = -1;
    dragFilterType = 0;
    dragStartPosition = {};
    dragStartFocusHz = 1000.0f;
    dragStartSpread = 1.0f;
    dragStartVerticalValue = 0.0f;
    dragStageWasEnabled = false;
    dragEnabledStage = false;
    enabledParameter = nullptr;

    if (octaveOpen && octave != nullptr)
        octave->endChangeGesture();
    if (verticalOpen && vertical != nullptr)
        vertical->endChangeGesture();

    if (stayingAlive)
    {
        startTimer (kTimerMs);
        repaint();
    }
}

//==============================================================================
std::vector<float> OrvaneResponseGraphComponent::buildFrequencyGrid (const Snapshots& snapshots, int plotWidth)
{
    std::vector<float> grid;
    grid.reserve ((size_t) ResponseCurveCache::basePointCount (plotWidth) + 512);
    ResponseCurveCache::appendBasePoints (plotWidth, grid);
    for (const auto& s : snapshots)
        ResponseCurveCache::appendDensePoints (s, grid);
    std::sort (grid.begin(), grid.end());
    return grid;
}

juce::Path OrvaneResponseGraphComponent::buildPathFromFrequencies (const std::vector<float>& grid,
                                                                   juce::Rectangle<float> plot,
                                                                   const std::function<float (double)>& levelDbAt)
{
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
    double total = 0.0;
    for (const auto& s : snapshots)
        total += (double) stageLevelDb (s, frequencyHz);
    return (float) total;
}

//==============================================================================
void OrvaneResponseGraphComponent::timerCallback()
{
    const auto tick = readTickValues();

    Snapshots snapshots {};
    for (int s = 0; s < kNumStages; ++s)
        snapshots[(size_t) s] = readStage (s, tick);

    bool changed = responsePathsDirty;
    for (size_t s = 0; s < (size_t) kNumStages && ! changed; ++s)
        changed = snapshots[s] != stageSnapshots[s];
    if (changed)
    {
        stageSnapshots = snapshots;
        rebuildResponsePaths();
    }

    updateSpectrum();

    if (! dragging)
    {
        updateLiveResponsePath();
        updateM2LiveResponsePath();
        updateAllStagesLiveResponsePaths();
        ++liveCurvesGeneration;
    }

    // With nothing moving and silence at the input, nothing drawn changes from one tick
    // to the next: the picture stays instead of being painted again 30 times a second.
    const bool drawnChanged = takeDrawnState (paintedState) || ! paintedStateKnown;
    paintedStateKnown = true;
    if (changed || drawnChanged)
    {
        ++tickRepaints;
        repaint();
    }
}

namespace
{
template <typename T, size_t N>
bool copyIfDifferent (std::array<T, N>& to, const std::array<T, N>& from) noexcept
{
    static_assert (std::is_trivially_copyable_v<T>);
    if (std::memcmp (to.data(), from.data(), sizeof (T) * N) == 0)
        return false;
    to = from;
    return true;
}

template <typename T>
bool copyIfDifferent (T& to, const T& from) noexcept
{
    static_assert (std::is_trivially_copyable_v<T>);
    if (std::memcmp (&to, &from, sizeof (T)) == 0)
        return false;
    to = from;
    return true;
}
} // namespace

bool OrvaneResponseGraphComponent::takeDrawnState (DrawnState& state) const noexcept
{
    // Every field is compared (no short cut), so state ends equal to the members.
    bool changed = false;
    changed |= copyIfDifferent (state.stageFrequencyHz, stageFrequencyHz);
    changed |= copyIfDifferent (state.nodeGainDb, nodeGainDb);
    changed |= copyIfDifferent (state.motionDepthHz, motionDepthHz);
    changed |= copyIfDifferent (state.motionRangeLowHz, motionRangeLowHz);
    changed |= copyIfDifferent (state.motionRangeHighHz, motionRangeHighHz);
    changed |= copyIfDifferent (state.m2RangeLowHz, m2RangeLowHz);
    changed |= copyIfDifferent (state.m2RangeHighHz, m2RangeHighHz);
    changed |= copyIfDifferent (state.liveFrequencyHz, liveFrequencyHz);
    changed |= copyIfDifferent (state.liveM2FrequencyHz, liveM2FrequencyHz);
    changed |= copyIfDifferent (state.liveLeftFrequencyHz, liveLeftFrequencyHz);
    changed |= copyIfDifferent (state.liveRightFrequencyHz, liveRightFrequencyHz);
    changed |= copyIfDifferent (state.liveGainDb, liveGainDb);
    changed |= copyIfDifferent (state.liveFormantAmount, liveFormantAmount);
    changed |= copyIfDifferent (state.liveFormantVowel, liveFormantVowel);
    changed |= copyIfDifferent (state.allPassBandLowHz, allPassBandLowHz);
    changed |= copyIfDifferent (state.allPassBandHighHz, allPassBandHighHz);
    changed |= copyIfDifferent (state.stageEnabled, stageEnabled);
    changed |= copyIfDifferent (state.liveValid, liveValid);
    changed |= copyIfDifferent (state.m2FrequencyActive, m2FrequencyActive);
    changed |= copyIfDifferent (state.motionMovesStage, motionMovesStage);
    changed |= copyIfDifferent (state.stageAnimated, stageAnimated);
    changed |= copyIfDifferent (state.stageLivePathValid, stageLivePathValid);
    changed |= copyIfDifferent (state.motionTarget, motionTarget);
    changed |= copyIfDifferent (state.spectrumDb, spectrumDb);
    changed |= copyIfDifferent (state.focusHz, currentFocusHz);
    changed |= copyIfDifferent (state.m2ViewActive, m2ViewActive);
    changed |= copyIfDifferent (state.livePathValid, livePathValid);
    changed |= copyIfDifferent (state.m2LivePathValid, m2LivePathValid);
    return changed;
}

OrvaneResponseGraphComponent::TickValues OrvaneResponseGraphComponent::readTickValues()
{
    TickValues t;
    currentFocusHz = read (globals.focusHz);
    t.focusHz = positiveFiniteOr (currentFocusHz, 1000.0f);
    t.spread = positiveFiniteOr (read (globals.spread), 1.0f);
    const double rate = processorRef.getSampleRate();
    t.sampleRate = rate > 0.0 ? rate : 44100.0;
    t.maxHz = std::max ((float) (0.45 * t.sampleRate), 20.0f);
    t.maxCombHz = std::max ((float) (0.25 * t.sampleRate), 20.0f);
    // Motion 1's scope is the one the engine ran the last block with; Motion 2's the parameter.
    t.motion1Global = processorRef.blockModScopeGlobal.load (std::memory_order_relaxed);
    t.motion2Global = isOn (read (globals.m2Scope));
    t.globalM2Enabled = isOn (read (globals.globalM2Enabled));
    t.globalM2DepthHz = read (globals.globalM2FrequencyDepthHz);
    t.globalModDepthHz = read (globals.globalModDepthHz);
    t.globalMotionAmount = read (globals.globalMotionAmount);
    t.globalM2MotionAmount = read (globals.globalM2MotionAmount);
    t.sidechainEnabled = isOn (read (globals.sidechainEnabled));
    t.intensity = read (globals.motionIntensityPercent) * 0.01f;
    return t;
}

OrvaneResponseGraphComponent::Snapshot OrvaneResponseGraphComponent::readStage (int s, const TickValues& tick)
{
    const auto& p = stageParameters[(size_t) s];
    const auto i = (size_t) s;

    float octave = read (p.octaveOffset);
    if (! std::isfinite (octave))
        octave = OrvaneChain::kDefaultOctaveOffset;
    float fc = tick.focusHz * std::exp2 (octave * tick.spread);
    if (std::isnan (fc) || fc == std::numeric_limits<float>::infinity())
        fc = 1000.0f;
    stageFrequencyHz[i] = fc;

    const int type = std::clamp (choiceIndex (read (p.filterMode), 0, 9), 0, 9);
    const float gain = read (p.gainDb);
    nodeGainDb[i] = (type >= 4 && type <= 6 && std::isfinite (gain)) ? std::clamp (gain, -24.0f, 24.0f) : 0.0f;
    stageEnabled[i] = isOn (read (p.enabled));

    // Motion 1.
    const float depth1 = tick.motion1Global ? tick.globalModDepthHz : read (p.modDepthHz);
    motionDepthHz[i] = depth1;
    const bool comb = type == 7;
    std::tie (motionRangeLowHz[i], motionRangeHighHz[i]) = motionRange (fc, depth1, tick.intensity, tick.maxHz,
                                                                        tick.maxCombHz, comb);
    const int target1 = choiceIndex (read (p.motionTarget), 0, 4);
    motionTarget[i] = std::clamp (target1, 0, 4);
    const float amount1 = tick.motion1Global ? tick.globalMotionAmount : read (p.motionAmount);
    motionMovesStage[i] = target1 == 0 ? depth1 > 0.0f : std::abs (amount1) > 0.0001f;

    // Motion 2.
    const bool on2 = tick.motion2Global ? tick.globalM2Enabled : isOn (read (p.m2Enabled));
    const int target2 = choiceIndex (read (p.m2Target), 0, 6);
    const float depth2 = tick.motion2Global ? tick.globalM2DepthHz : read (p.m2FrequencyDepthHz);
    m2FrequencyActive[i] = target2 == 0 && on2 && depth2 > 0.0f;
    std::tie (m2RangeLowHz[i], m2RangeHighHz[i]) = motionRange (fc, depth2, tick.intensity, tick.maxHz, tick.maxCombHz,
                                                                comb);
    const float amount2 = tick.motion2Global ? tick.globalM2MotionAmount : read (p.m2MotionAmount);
    const bool m2Moves = on2 && target2 >= 0 && target2 <= 4
                         && (target2 == 0 ? depth2 > 0.0f : std::abs (amount2) > 0.0001f);

    // Sidechain.
    const bool sidechainMoves = std::abs (read (p.sidechainDepthPercent)) > 0.0001f && isOn (read (p.sidechainEnabled))
                                && tick.sidechainEnabled;

    stageAnimated[i] = stageEnabled[i] && (motionMovesStage[i] || m2Moves || sidechainMoves);
    if (s == selectedStage)
        m2ViewActive = on2;

    const float q = read (p.resonance);
    if (type == 9)
        updateAllPassBand (s, fc, q, tick);

    if (! dragging)
        readLiveRecord (s);

    // A disabled stage keeps the default fields, so switching it on or off is a change.
    Snapshot snapshot;
    snapshot.enabled = stageEnabled[i];
    snapshot.frequencyHz = fc;
    snapshot.sampleRate = tick.sampleRate;
    if (snapshot.enabled)
    {
        snapshot.filterType = type;
        snapshot.resonance = q;
        snapshot.gainDb = gain;
        snapshot.combFeedback = read (p.combFeedback);
        snapshot.combDamping = read (p.combDamping);
        snapshot.formantVowel = read (p.formantVowel);
        snapshot.formantAmount = read (p.formantAmount);
        snapshot.mixPercent = read (p.mixPercent);
    }
    return snapshot;
}

void OrvaneResponseGraphComponent::readLiveRecord (int s)
{
    const auto& record = processorRef.chain.stageLiveStates[(size_t) s];
    // Single words, each as the audio thread last wrote it: a tick may see two blocks
    // mixed in one record, which a picture can take.
    constexpr auto relaxed = std::memory_order_relaxed;
    const bool valid = (record.valid.load (relaxed) & 1u) != 0;
    const float frequency = record.frequencyHz.load (relaxed);
    const float left = record.leftFrequencyHz.load (relaxed);
    const float right = record.rightFrequencyHz.load (relaxed);
    const float amount = record.formantAmount.load (relaxed);
    const float vowel = record.formantVowel.load (relaxed);
    const float gain = record.gainDb.load (relaxed);
    const float m2Only = record.m2OnlyFrequencyHz.load (relaxed);

    const auto i = (size_t) s;
    liveValid[i] = valid;
    if (! valid)
        return;
    liveFrequencyHz[i] = frequency;
    liveM2FrequencyHz[i] = m2Only;
    liveLeftFrequencyHz[i] = left;
    liveRightFrequencyHz[i] = right;
    liveGainDb[i] = gain;
    liveFormantAmount[i] = amount;
    liveFormantVowel[i] = vowel;
}

void OrvaneResponseGraphComponent::updateAllPassBand (int s, float stageHz, float rawQ, const TickValues& tick)
{
    const float q = std::isfinite (rawQ) ? std::clamp (rawQ, 0.3f, 20000.0f) : 0.3f;
    const float fa = std::clamp (stageHz, 20.0f, tick.maxHz);
    const double fs = tick.sampleRate;

    auto& key = allPassKeys[(size_t) s];
    if (key.hz == fa && key.q == q && key.rate == fs)
        return;
    key = { fa, q, fs };

    const auto i = (size_t) s;
    allPassBandLowHz[i] = allPassBandHighHz[i] = fa;
    if (! std::isfinite (fs))
        return;

    // The unwrapped phase on 512 log-spaced points from 1 Hz to 0.999 of Nyquist.
    double frequencies[kAllPassPoints], phases[kAllPassPoints];
    const double topDecade = std::log10 (0.5 * 0.999 * fs);
    double previous = 0.0, sum = 0.0;
    for (int k = 0; k < kAllPassPoints; ++k)
    {
        const double f = std::pow (10.0, (double) k / (double) (kAllPassPoints - 1) * topDecade);
        const auto h = FilterResponseModel::detail::computeAllPassComplexResponse (fa, q, fs, f);
        const double phase = std::atan2 (h.imag(), h.real());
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

    const auto crossing = [&] (double target) -> float
    {
        for (int k = 1; k < kAllPassPoints; ++k)
        {
            const double a = phases[k - 1], b = phases[k];
            if ((a >= target && target >= b) || (a <= target && target <= b))
            {
                const double u = std::abs (b - a) <= 1.0e-12 ? 0.0 : (target - a) / (b - a);
                return (float) (frequencies[k - 1] + (frequencies[k] - frequencies[k - 1]) * u);
            }
        }
        return -1.0f;
    };
    const float low = crossing (-juce::MathConstants<double>::halfPi);
    const float high = crossing (-1.5 * juce::MathConstants<double>::pi);
    if (high > low && low > 0.0f && high > 0.0f)
    {
        allPassBandLowHz[i] = low;
        allPassBandHighHz[i] = high;
    }
}

void OrvaneResponseGraphComponent::rebuildResponsePaths()
{
    curves.buildStaticCurves (stageSnapshots, getPlotArea(), stagePaths, compositePath);
    for (int s = -1; s < kNumStages; ++s)
        if (curves.pathRebuilt (s))
            drawnPathStale[(size_t) (s + 1)] = true;
    responsePathsDirty = false;
}

//==============================================================================
void OrvaneResponseGraphComponent::updateSpectrum()
{
    // While a reset of the analyzer is pending both channels read as its floor; a copy
    // that cannot be taken whole keeps the channel's last good values.
    processorRef.analyzer.readDisplaySpectra (spectrumLeftDb.data(), spectrumRightDb.data());

    // The power average of the two channels, floored at -96 dB: a level at or below the
    // floor adds no energy.
    for (size_t k = 0; k < (size_t) kSpectrumBins; ++k)
    {
        const float l = spectrumLeftDb[k], r = spectrumRightDb[k];
        const double a = l > kSpectrumFloorDb ? std::pow (10.0, (double) l / 20.0) : 0.0;
        const double b = r > kSpectrumFloorDb ? std::pow (10.0, (double) r / 20.0) : 0.0;
        const double m = std::sqrt ((a * a + b * b) / 2.0);
        spectrumDb[k] = m > 0.0 ? (float) std::max (20.0 * std::log10 (m), (double) kSpectrumFloorDb)
                                : kSpectrumFloorDb;
    }

    const double rate = processorRef.getSampleRate();
    spectrumSampleRate = rate > 0.0 ? rate : 44100.0;
    spectrumLinePath.clear();
    spectrumFillPath.clear();
    drawnSpectrumLinePath.clear();
    drawnSpectrumFillPath.clear();

    const auto plot = getPlotArea();
    const float w = plot.getWidth(), h = plot.getHeight();
    const double top = std::min (0.5 * spectrumSampleRate, 20000.0);
    if (w <= 0.0f || h <= 0.0f || top <= 20.0)
        return;

    // One point per pixel column (and one more); the columns' bins hold while the
    // width and the rate do.
    const int columns = (int) w >= 2 ? (int) w : 1;
    if (spectrumColumnsWidth != w || spectrumColumnsRate != spectrumSampleRate)
    {
        spectrumColumns.resize ((size_t) columns + 1);
        for (int i = 0; i <= columns; ++i)
        {
            const float x = std::min (plot.getX() + (float) i, plot.getRight());
            const float u = std::clamp ((x - plot.getX()) / w, 0.0f, 1.0f);
            const double f = std::min (std::pow (10.0, 3.0 * u + std::log10 (20.0)), top);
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

    ResponseCurveCache::thinForDrawing (spectrumLinePath, kThinningTolerance, drawnSpectrumLinePath);
    drawnSpectrumFillPath = drawnSpectrumLinePath;
    drawnSpectrumFillPath.lineTo (plot.getRight(), plot.getBottom());
    drawnSpectrumFillPath.lineTo (plot.getX(), plot.getBottom());
    drawnSpectrumFillPath.closeSubPath();
}

//==============================================================================
int OrvaneResponseGraphComponent::livePathWidthNow() const noexcept { return (int) getPlotArea().getWidth(); }

OrvaneResponseGraphComponent::Snapshot OrvaneResponseGraphComponent::liveSnapshotOf (int s) const
{
    const auto i = (size_t) s;
    auto snapshot = stageSnapshots[i];
    snapshot.frequencyHz = liveFrequencyHz[i];
    snapshot.gainDb = liveGainDb[i];
    snapshot.formantAmount = liveFormantAmount[i];
    snapshot.formantVowel = liveFormantVowel[i];
    return snapshot;
}

void OrvaneResponseGraphComponent::refreshSelectedCurve (bool shown, const Snapshot& snapshot, juce::Path& path,
                                                         juce::Path& drawn, bool& valid, int& stage, int& width,
                                                         Snapshot& key)
{
    if (! shown)
    {
        valid = false;
        stage = -1;
        return;
    }
    const int w = livePathWidthNow();
    if (stage != selectedStage || width != w || snapshot != key)
    {
        curves.buildStageCurve (snapshot, getPlotArea(), path, kThinningTolerance, drawn);
        stage = selectedStage;
        width = w;
        key = snapshot;
    }
    valid = true;
}

void OrvaneResponseGraphComponent::updateLiveResponsePath()
{
    const int sel = selectedStage;
    const auto i = (size_t) sel;
    const bool shown = sel >= 0 && sel < kNumStages && stageEnabled[i] && motionMovesStage[i] && liveValid[i]
                       && usableFrequency (liveFrequencyHz[i]);
    refreshSelectedCurve (shown, shown ? liveSnapshotOf (sel) : Snapshot {}, livePath, drawnLivePath, livePathValid,
                          livePathStage, livePathWidth, livePathSnapshot);
}

void OrvaneResponseGraphComponent::updateM2LiveResponsePath()
{
    const int sel = selectedStage;
    const auto i = (size_t) sel;
    const bool shown = sel >= 0 && sel < kNumStages && stageEnabled[i] && m2FrequencyActive[i] && liveValid[i]
                       && usableFrequency (liveM2FrequencyHz[i]);
    // Only the frequency moves: gain and formant values stay the parameters'.
    Snapshot snapshot;
    if (shown)
    {
        snapshot = stageSnapshots[i];
        snapshot.frequencyHz = liveM2FrequencyHz[i];
    }
    refreshSelectedCurve (shown, snapshot, m2LivePath, drawnM2LivePath, m2LivePathValid, m2LivePathStage,
                          m2LivePathWidth, m2LivePathSnapshot);
}

void OrvaneResponseGraphComponent::updateAllStagesLiveResponsePaths()
{
    const int w = livePathWidthNow();
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto i = (size_t) s;
        if (! stageAnimated[i] || ! stageEnabled[i] || ! liveValid[i] || ! usableFrequency (liveFrequencyHz[i]))
        {
            stageLivePathValid[i] = false;
            continue;
        }
        const auto snapshot = liveSnapshotOf (s);
        if (stageLivePathsWidth != w || snapshot != stageLiveSnapshots[i])
        {
            // The selected stage's Motion 1 curve, built earlier in this tick from the same
            // snapshot at the same width, is this very curve.
            if (s == livePathStage && livePathValid && livePathWidth == w && ! (snapshot != livePathSnapshot))
            {
                stageLivePaths[i] = livePath;
                drawnStageLivePaths[i] = drawnLivePath;
            }
            else
            {
                curves.buildStageCurve (snapshot, getPlotArea(), stageLivePaths[i], kThinningTolerance,
                                        drawnStageLivePaths[i]);
            }
            stageLiveSnapshots[i] = snapshot;
        }
        stageLivePathValid[i] = true;
    }
    stageLivePathsWidth = w;
}

//==============================================================================
namespace
{
juce::Colour withAlpha (juce::Colour c, juce::uint8 alpha) { return c.withAlpha (alpha); }

// Curves: curved joints and round ends, at the thickness of their layer.
juce::PathStrokeType curveStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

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
const char* const kVowelLetters[] = { "A", "E", "I", "O", "U" };
} // namespace

OrvaneResponseGraphComponent::MotionShown OrvaneResponseGraphComponent::motionShownFor (int s) const noexcept
{
    const auto i = (size_t) s;
    if (! stageEnabled[i])
        return MotionShown::none;
    if (s == selectedStage && m2ViewActive && m2FrequencyActive[i])
        return MotionShown::motion2;
    if (motionDepthHz[i] > 0.0f && motionTarget[i] == 0)
        return MotionShown::motion1;
    return MotionShown::none;
}

void OrvaneResponseGraphComponent::paint (juce::Graphics& g)
{
    const auto plot = getPlotArea();
    g.fillAll (OrvanePalette::background);
    g.setColour (OrvanePalette::panel);
    g.fillRoundedRectangle (plot, 6.0f);

    // The spectrum is the only layer kept inside the plot.
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (juce::Rectangle<int> ((int) kPlotInsetX, (int) kPlotInsetY,
                                                  juce::roundToInt (plot.getWidth()),
                                                  juce::roundToInt (plot.getHeight())));
        g.setColour (withAlpha (OrvanePalette::analyzerSpectrum, 0x38));
        g.fillPath (paintWithoutShortcuts ? spectrumFillPath : drawnSpectrumFillPath);
        g.setColour (withAlpha (OrvanePalette::analyzerSpectrum, 0x73));
        g.strokePath (paintWithoutShortcuts ? spectrumLinePath : drawnSpectrumLinePath, curveStroke (1.0f));
    }

    drawGrid (g, plot);
    drawMotionRanges (g, plot);
    drawAllPassBands (g, plot);

    if (paintWithoutShortcuts)
    {
        drawOtherStageCurves (g, false);
        drawSelectedAndCompositeCurves (g, false);
        drawLiveCurves (g, false);
    }
    else
    {
        auto key = layerKeyFor (g);
        for (size_t s = 0; s < (size_t) kNumStages; ++s)
            key.snapshots[s] = (int) s == selectedStage ? Snapshot {} : stageSnapshots[s];
        drawKeptLayer (g, otherCurvesLayer, otherCurvesKey, key,
                       [this] (juce::Graphics& layer) { drawOtherStageCurves (layer, true); });

        drawSelectedAndCompositeCurves (g, true);

        // Live curves change at nearly every tick while something moves; only a drag,
        // which holds them still, makes a kept picture of them pay.
        if (dragging)
        {
            key = layerKeyFor (g);
            key.generation = liveCurvesGeneration;
            key.m2View = m2ViewActive;
            drawKeptLayer (g, liveCurvesLayer, liveCurvesKey, key,
                           [this] (juce::Graphics& layer) { drawLiveCurves (layer, true); });
        }
        else
        {
            drawLiveCurves (g, true);
        }
    }

    const float focusX = ResponseCurveCache::xForFrequency ((double) currentFocusHz, plot);
    g.setColour (withAlpha (OrvanePalette::accent, 0x1a));
    g.drawLine (focusX, plot.getY(), focusX, plot.getBottom(), 1.0f);

    drawLiveTicks (g, plot);
    drawNodes (g);
    drawStereoSkewIndicators (g, plot);
    drawMotionVowelReadout (g, plot);

    g.setColour (OrvanePalette::border);
    g.drawRoundedRectangle (plot, 6.0f, 1.0f);
}

bool OrvaneResponseGraphComponent::LayerKey::operator== (const LayerKey& o) const noexcept
{
    if (width != o.width || height != o.height || scale != o.scale || selected != o.selected
        || generation != o.generation || m2View != o.m2View)
        return false;
    for (size_t s = 0; s < snapshots.size(); ++s)
        if (snapshots[s] != o.snapshots[s])
            return false;
    return true;
}

void OrvaneResponseGraphComponent::drawKeptLayer (juce::Graphics& g, LayerPicture& picture, LayerKey& pictureKey,
                                                  const LayerKey& key,
                                                  const std::function<void (juce::Graphics&)>& drawLayer)
{
    if (! (key == pictureKey))
    {
        drawLayer (picture.begin (key.width, key.height, key.scale));
        picture.finish();
        pictureKey = key;
        ++curveLayerPaints;
    }
    picture.drawOnto (g);
}

OrvaneResponseGraphComponent::LayerKey OrvaneResponseGraphComponent::layerKeyFor (juce::Graphics& g) const
{
    LayerKey key;
    key.width = getWidth();
    key.height = getHeight();
    key.scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    key.selected = selectedStage;
    return key;
}

void OrvaneResponseGraphComponent::drawGrid (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    g.setFont (regularFont (10.0f));
    for (double f : kFrequencyLines)
    {
        const float x = ResponseCurveCache::xForFrequency (f, plot);
        g.setColour (OrvanePalette::border);
        g.drawLine (x, plot.getY(), x, plot.getBottom(), 1.0f);
        const auto label = f < 1000.0 ? juce::String ((int) f) : juce::String ((int) (f / 1000.0)) + "k";
        g.setColour (OrvanePalette::textMuted);
        g.drawText (label, juce::Rectangle<float> (x - 15.0f, plot.getBottom() - 14.0f, 30.0f, 12.0f),
                    juce::Justification::centred, true);
    }

    g.setFont (regularFont (9.5f));
    for (float db : kLevelLines)
    {
        const float y = ResponseCurveCache::yForLevel (db, plot);
        if (db == 0.0f)
        {
            g.setColour (OrvanePalette::border.brighter (0.3f));
            g.drawLine (plot.getX(), y, plot.getRight(), y, 1.5f);
        }
        else
        {
            g.setColour (withAlpha (OrvanePalette::border, 0x8c));
            g.drawLine (plot.getX(), y, plot.getRight(), y, 1.0f);
        }
        const auto label = (db > 0.0f ? juce::String ("+") : juce::String()) + juce::String ((int) db);
        g.setColour (OrvanePalette::textMuted);
        g.drawText (label, juce::Rectangle<float> (17.0f, y - 7.0f, 28.0f, 14.0f), juce::Justification::centredLeft,
                    true);
    }
}

void OrvaneResponseGraphComponent::drawMotionRanges (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto shown = motionShownFor (s);
        if (shown == MotionShown::none)
            continue;
        const auto i = (size_t) s;
        const bool selected = s == selectedStage;
        const float low = shown == MotionShown::motion2 ? m2RangeLowHz[i] : motionRangeLowHz[i];
        const float high = shown == MotionShown::motion2 ? m2RangeHighHz[i] : motionRangeHighHz[i];
        const float y = ResponseCurveCache::yForLevel (nodeGainDb[i], plot);
        const float x1 = ResponseCurveCache::xForFrequency ((double) low, plot);
        const float x2 = ResponseCurveCache::xForFrequency ((double) high, plot);
        const float t = selected ? 1.5f : 1.0f, e = selected ? 4.0f : 2.5f;
        g.setColour (withAlpha (OrvanePalette::brandPink, selected ? 0x8c : 0x2e));
        g.drawLine (x1, y, x2, y, t);
        g.drawLine (x1, y - e, x1, y + e, t);
        g.drawLine (x2, y - e, x2, y + e, t);
    }
}

void OrvaneResponseGraphComponent::drawAllPassBands (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto i = (size_t) s;
        if (stageSnapshots[i].filterType != 9 || ! stageEnabled[i])
            continue;
        const float x1 = ResponseCurveCache::xForFrequency ((double) allPassBandLowHz[i], plot);
        const float x2 = ResponseCurveCache::xForFrequency ((double) allPassBandHighHz[i], plot);
        if (x1 < x2)
        {
            g.setColour (withAlpha (OrvanePalette::brandPink, s == selectedStage ? 0x24 : 0x0f));
            g.fillRect (juce::Rectangle<float> (x1, plot.getY(), x2 - x1, plot.getHeight()));
        }
    }
}

const juce::Path& OrvaneResponseGraphComponent::thinnedPath (int stage)
{
    const auto index = (size_t) (stage + 1);
    const auto& full = stage < 0 ? compositePath : stagePaths[(size_t) stage];
    auto& thinned = stage < 0 ? drawnCompositePath : drawnStagePaths[(size_t) stage];
    if (drawnPathStale[index])
    {
        ResponseCurveCache::thinForDrawing (full, kThinningTolerance, thinned);
        drawnPathStale[index] = false;
    }
    return thinned;
}

void OrvaneResponseGraphComponent::drawOtherStageCurves (juce::Graphics& g, bool thinned)
{
    g.setColour (withAlpha (OrvanePalette::accent, 0x33));
    for (int s = 0; s < kNumStages; ++s)
        if (s != selectedStage && stageEnabled[(size_t) s])
            g.strokePath (thinned ? thinnedPath (s) : stagePaths[(size_t) s], curveStroke (1.0f));
}

void OrvaneResponseGraphComponent::drawSelectedAndCompositeCurves (juce::Graphics& g, bool thinned)
{
    if (selectedStage >= 0 && selectedStage < kNumStages && stageEnabled[(size_t) selectedStage])
    {
        g.setColour (withAlpha (OrvanePalette::accent, 0xd9));
        g.strokePath (thinned ? thinnedPath (selectedStage) : stagePaths[(size_t) selectedStage], curveStroke (1.8f));
    }

    g.setColour (withAlpha (OrvanePalette::textPrimary, 0xcc));
    g.strokePath (thinned ? thinnedPath (-1) : compositePath, curveStroke (1.8f));
}

void OrvaneResponseGraphComponent::drawLiveCurves (juce::Graphics& g, bool thinned) const
{
    const auto& paths = thinned ? drawnStageLivePaths : stageLivePaths;
    g.setColour (withAlpha (OrvanePalette::brandPink, 0x8c));
    for (int s = 0; s < kNumStages; ++s)
        if (s != selectedStage && stageLivePathValid[(size_t) s])
            g.strokePath (paths[(size_t) s], curveStroke (1.1f));

    // Motion 2's curve takes the place of Motion 1's while the selected stage shows it.
    const juce::Path* selected = nullptr;
    if (m2ViewActive && m2LivePathValid && m2LivePathStage == selectedStage)
        selected = thinned ? &drawnM2LivePath : &m2LivePath;
    else if (livePathValid && livePathStage == selectedStage)
        selected = thinned ? &drawnLivePath : &livePath;
    if (selected != nullptr)
    {
        g.setColour (withAlpha (OrvanePalette::brandPink, 0xa6));
        g.strokePath (*selected, curveStroke (1.3f));
    }
}

void OrvaneResponseGraphComponent::drawLiveTicks (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    for (int s = 0; s < kNumStages; ++s)
    {
        const auto i = (size_t) s;
        const auto shown = motionShownFor (s);
        if (shown == MotionShown::none || ! liveValid[i])
            continue;
        const bool selected = s == selectedStage;
        const float hz = shown == MotionShown::motion2 ? liveM2FrequencyHz[i] : liveFrequencyHz[i];
        const float x = ResponseCurveCache::xForFrequency ((double) hz, plot);
        const float y = ResponseCurveCache::yForLevel (nodeGainDb[i], plot);
        const float e = selected ? 5.0f : 3.0f;
        g.setColour (withAlpha (OrvanePalette::brandPink, selected ? 0xbf : 0x4c));
        g.drawLine (x, y - e, x, y + e, selected ? 2.0f : 1.3f);
    }
}

void OrvaneResponseGraphComponent::drawNodes (juce::Graphics& g) const
{
    const auto drawNode = [&] (int s)
    {
        const auto i = (size_t) s;
        const auto centre = getNodeCentre (s);
        const bool selected = s == selectedStage;
        const bool dragged = dragging && dragNode == s;
        float r = 6.0f;
        if (selected || dragged)
        {
            r = 8.0f;
            g.setColour (withAlpha (OrvanePalette::accent, dragged ? 0x3d : 0x29));
            g.fillEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre (centre));
        }
        else if (s == hoveredNode)
        {
            g.setColour (withAlpha (OrvanePalette::accent, 0x14));
            g.fillEllipse (juce::Rectangle<float> (22.0f, 22.0f).withCentre (centre));
        }

        const float alpha = selected ? 1.0f : (stageEnabled[i] ? 0.6f : 0.3f);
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
            g.setColour (OrvanePalette::textMuted.withAlpha (stageEnabled[i] ? 1.0f : 0.5f));
            g.setFont (regularFont (10.0f));
        }
        g.drawText (juce::String (s + 1), juce::Rectangle<float> (centre.x - 9.0f, centre.y - r - 16.0f, 18.0f, 13.0f),
                    juce::Justification::centred, true);
    };

    for (int s = 0; s < kNumStages; ++s)
        if (s != selectedStage)
            drawNode (s);
    if (selectedStage >= 0 && selectedStage < kNumStages)
        drawNode (selectedStage);
}

void OrvaneResponseGraphComponent::drawStereoSkewIndicators (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    if (selectedStage < 0 || selectedStage >= kNumStages)
        return;
    const auto i = (size_t) selectedStage;
    const float left = liveLeftFrequencyHz[i], right = liveRightFrequencyHz[i];
    if (! liveValid[i] || ! usableFrequency (left) || ! usableFrequency (right) || std::abs (left - right) < 0.5f)
        return;

    const float y = ResponseCurveCache::yForLevel (nodeGainDb[i], plot);
    g.setFont (regularFont (9.0f));
    for (const auto& [hz, letter] : { std::pair<float, const char*> { left, "L" }, { right, "R" } })
    {
        const float x = ResponseCurveCache::xForFrequency ((double) hz, plot);
        if (x < plot.getX() || x > plot.getRight())
            continue;
        g.setColour (withAlpha (OrvanePalette::accent, 0x8c));
        g.drawLine (x, y - 13.0f, x, y + 13.0f, 1.2f);
        g.setColour (withAlpha (OrvanePalette::textMuted, 0xd9));
        g.drawText (letter, juce::Rectangle<float> (x - 9.0f, y + 14.0f, 18.0f, 11.0f), juce::Justification::centred,
                    true);
    }
}

void OrvaneResponseGraphComponent::drawMotionVowelReadout (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    if (selectedStage < 0 || selectedStage >= kNumStages)
        return;
    const auto i = (size_t) selectedStage;
    if (! stageEnabled[i] || motionTarget[i] != 3 || ! motionMovesStage[i] || ! liveValid[i]
        || stageSnapshots[i].filterType != 8)
        return;

    const float v = std::isfinite (liveFormantVowel[i]) ? std::clamp (liveFormantVowel[i], 0.0f, 4.0f) : 0.0f;
    const int row = std::clamp ((int) std::floor (v), 0, 3);
    const float q = v - (float) row;
    juce::String text;
    if (q < 0.005f)
        text = kVowelLetters[row];
    else if (q > 0.995f)
        text = kVowelLetters[row + 1];
    else
        text = juce::String (kVowelLetters[row]) + " -> " + kVowelLetters[row + 1] + " "
               + juce::String ((int) std::round (100.0f * q)) + "%";

    const float x = ResponseCurveCache::xForFrequency ((double) liveFrequencyHz[i], plot);
    const float y = ResponseCurveCache::yForLevel (nodeGainDb[i], plot);
    g.setFont (regularFont (10.0f));
    g.setColour (withAlpha (OrvanePalette::brandPink, 0xbf));
    g.drawText (text, juce::Rectangle<float> (x - 30.0f, y + 26.0f, 60.0f, 12.0f), juce::Justification::centred, true);
}

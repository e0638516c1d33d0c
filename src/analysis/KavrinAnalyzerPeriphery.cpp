// The analyzer's periphery that this product keeps inert: the true-peak tracker is
// disabled, the mono-fold analyzers are not prepared, the sustained-DC window is 0
// seconds and the DC warning off, and the transport block is never filled. The steps
// stay as the analyzer performs them, apart from the measurements that run.

#include "analysis/KavrinAnalyzer.h"

#include "analysis/AnalyzerLevels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace AnalyzerLevels;

// Returns a default Collected while the tracker is off or inactive. Otherwise it feeds the chunk
// and drains the results into truePeakValues and truePeakPositions. trackTruePeakOvers later reads
// those values by index, so it must run on this Collected before the next collect overwrites them.
TruePeakTracker::Collected KavrinAnalyzer::measureTruePeak (const float* left, const float* right, int n) noexcept
{
    TruePeakTracker::Collected collected;
    if (truePeakEnabled && truePeakTracker.isActive())
    {
        truePeakTracker.feed (left, right, n);
        collected = truePeakTracker.collect (truePeakValues.data(), truePeakPositions.data(),
                                             static_cast<int> (truePeakValues.size()));
        // Keeps the largest result across the chunks of a block. The strict comparison leaves the
        // earlier position in place when a later chunk only equals the maximum.
        if (collected.results > 0 && collected.maximum > blockTruePeakMax)
        {
            blockTruePeakMax = collected.maximum;
            blockTruePeakPosition = collected.maximumPosition;
        }
    }
    return collected;
}

void KavrinAnalyzer::watchSustainedDc (double l, double r, double sr) noexcept
{
    const double dl = sustainedDcFilter.push (0, l);
    const double dr = sustainedDcFilter.push (1, r);
    const auto settle = sustainedDcFilter.settleSamples;
    // Both windows must take the new values before the warning below runs, because it reads the
    // run state that this call updates in overallWindow.dc.
    overallWindow.noteSustainedDc (dl, dr, settle, settle);
    deliveryWindow.noteSustainedDc (dl, dr, settle, settle);

    if (dcWarningEnabled)
    {
        const auto& d = overallWindow.dc;
        const bool sustained = d[0].runSustained || d[1].runSustained;
        const float level = static_cast<float> (std::max (std::abs (dl), std::abs (dr)));
        // Counts the calls since the offset was last both sustained and at or above the off
        // threshold. The warning drops once the count reaches the hold time in samples, so a hold
        // of 0.5 s at 48000 Hz takes 24000 quiet calls in a row.
        dcWarningCounter = (sustained && level >= dcWarningOffThreshold) ? 0 : dcWarningCounter + 1;
        if (dcWarningActive)
        {
            if (dcWarningCounter >= static_cast<std::int64_t> (dcWarningHoldSeconds * sr))
                dcWarningActive = false;
        }
        else if (sustained && level >= dcWarningOnThreshold)
        {
            dcWarningActive = true;
            dcWarningCounter = 0;
            // The event is dated from the start of the run, not from the moment the warning trips.
            // When both channels are in a sustained run, the earlier start counts.
            std::int64_t runStart = d[0].runSustained ? d[0].runStart : d[1].runStart;
            if (d[0].runSustained && d[1].runSustained)
                runStart = std::min (d[0].runStart, d[1].runStart);
            AnalysisEvent e;
            e.type = EventType::sustainedDc;
            e.timeSeconds = static_cast<double> (runStart) / sr;
            e.hasPosition = transportValid && transportHasPosition;
            // Maps a sample count to the transport by treating transportPosition and
            // elapsedSamples as the same instant. With a position of 96000, 48000 elapsed samples
            // and a run start of 47000, the event lies at transport sample 95000.
            if (e.hasPosition)
                e.positionSeconds =
                    static_cast<double> (transportPosition + runStart - overallWindow.state.elapsedSamples) / sr;
            e.nearStart = runStart < static_cast<std::int64_t> (0.01 * sr);
            e.level = level;
            logEvent (e);
        }
    }
}

// Reads the block itself rather than the cleaned channel pointers, so non-finite samples reach the
// analyzers and can be flagged there. A one-channel block is fed as two identical channels.
void KavrinAnalyzer::measureMonoFold (const juce::AudioBuffer<float>& block, int start, int n) noexcept
{
    const float* rawLeft = block.getReadPointer (0, start);
    const float* rawRight = block.getNumChannels() > 1 ? block.getReadPointer (1, start) : rawLeft;
    if (overallMonoFold.active)
        overallMonoFold.feed (rawLeft, rawRight, n);
    if (deliveryMonoFold.active)
        deliveryMonoFold.feed (rawLeft, rawRight, n);
}

void KavrinAnalyzer::measureTruePeakWindows (const TruePeakTracker::Collected& collected) noexcept
{
    // A windowLength of zero must not get past this test, since the loop below subtracts it and
    // would never end.
    if (collected.results > 0 && windowLength > 0)
    {
        // The maximum of the whole chunk goes to the window open at this point, even if the chunk
        // runs past its end. Only the sample count carries over: 4000 pending plus 1000 new
        // results with a length of 4410 close one window and leave 590.
        currentTruePeakDb = std::max (currentTruePeakDb, linearToDb (collected.maximum));
        truePeakWindowSamples += collected.results;
        while (truePeakWindowSamples >= windowLength)
        {
            truePeakWindowDb[static_cast<size_t> (truePeakWindowIndex)] = currentTruePeakDb;
            truePeakWindowIndex = (truePeakWindowIndex + 1) % kWindowRing;
            // Counts up to kWindowRing and stays there: 29 becomes 30, and 30 is first cut to 29
            // and becomes 30 again.
            truePeakWindowFill = std::min (truePeakWindowFill, kWindowRing - 1) + 1;
            currentTruePeakDb = kEmptyLevelDb;

            float shortMax = kEmptyLevelDb, longMax = kEmptyLevelDb;
            for (int w = 0; w < truePeakWindowFill; ++w)
            {
                // The index already points at the next slot to write, so the newest entry is one
                // behind it. Adding kWindowRing keeps the operand from going negative: index 0
                // with w 0 gives slot 29.
                const float v =
                    truePeakWindowDb[static_cast<size_t> ((truePeakWindowIndex - 1 - w + kWindowRing) % kWindowRing)];
                if (w < 4)
                    shortMax = std::max (shortMax, v);
                longMax = std::max (longMax, v);
            }
            truePeakShortDb = shortMax;
            truePeakLongDb = longMax;
            truePeakWindowSamples -= windowLength;
        }
    }
}

void KavrinAnalyzer::trackTruePeakOvers (const TruePeakTracker::Collected& collected, double sr) noexcept
{
    // A gap is a stretch without measurements. An open event is closed at the clock value before
    // the gap, so the clock may advance only afterwards. The windows are cleared so that no
    // maximum spans the hole, and both reports lose their complete mark.
    if (collected.gap > 0)
    {
        if (truePeakOverEvent.active)
            closeOverEvent (truePeakClock);
        truePeakOverEvent = {};
        clearTruePeakWindows();
        for (auto* w : { &overallWindow, &deliveryWindow })
        {
            w->state.truePeakComplete = false;
            w->state.truePeakSkippedSamples += collected.gap;
        }
        truePeakClock += collected.gap;
    }
    const auto releaseSamples = eventReleaseSamples (sr);
    const auto tenMs = static_cast<std::int64_t> (0.01 * sr);
    for (int j = 0; j < collected.results; ++j)
    {
        const float v = static_cast<float> (truePeakValues[static_cast<size_t> (j)]);
        // The results belong to the last positions consumed. With a clock of 1000, 512 positions
        // consumed and 500 results, the first result sits at 1012 and the last at 1511, just
        // before the clock moves on to 1512.
        const std::int64_t c = truePeakClock + (collected.positionsConsumed - collected.results) + j;
        const float threshold = truePeakOverEvent.active ? kOverStayThreshold : kOverStartThreshold;
        if (v > threshold)
        {
            // Each value over the threshold restarts the full hold, so overs separated by less
            // than the release time merge into one event.
            truePeakOverEvent.holdRemaining = releaseSamples;
            if (! truePeakOverEvent.active)
            {
                truePeakOverEvent.active = true;
                truePeakOverEvent.start = c;
                truePeakOverEvent.maxLinear = v;
                AnalysisEvent e;
                e.type = EventType::truePeakOver;
                e.timeSeconds = static_cast<double> (c) / sr;
                e.hasPosition = transportValid && transportHasPosition;
                if (e.hasPosition)
                    e.positionSeconds = static_cast<double> (transportPosition - overallWindow.state.elapsedSamples + c)
                                        / sr;
                e.nearStart = c < tenMs;
                e.level = linearToDb (v);
                // The slot is kept so that closeOverEvent can fill in the duration and replace
                // this first level with the event's maximum.
                openTruePeakEvent = logEvent (e);
                ++blockOverEvents;
            }
            truePeakOverEvent.maxLinear = std::max (truePeakOverEvent.maxLinear, v);
            ++blockOverSamples;
        }
        else if (truePeakOverEvent.active)
        {
            // The event closes on the last held sample and is dated back by the release time,
            // which puts its end on the last over. With a release of 3 and the last over at 100,
            // the hold runs out at 103 and the end is 100.
            const auto before = truePeakOverEvent.holdRemaining--;
            if (before <= 1)
                closeOverEvent (c - releaseSamples);
        }
    }
    truePeakClock += collected.positionsConsumed;
}

void KavrinAnalyzer::checkTransportRestart (int numSamples) noexcept
{
    // Forgetting the playing state makes the first valid playing block count as a restart.
    if (! transportValid)
    {
        wasPlaying = false;
        expectedPositionValid = false;
        return;
    }

    const double sr = std::max (sampleRate, 1.0);
    if (transportPlaying)
    {
        // Position differences of up to 50 ms, 2400 samples at 48000 Hz, still pass as continuous
        // playback.
        const auto jumpLimit = static_cast<std::int64_t> (0.05 * sr);
        const bool restart = ! wasPlaying
                             || (transportHasPosition && expectedPositionValid
                                 && std::llabs (transportPosition - expectedPosition) > jumpLimit);
        if (restart)
        {
            deliveryWindow.reset();
            deliveryMonoFold.reset (samplesAnalysed.load (std::memory_order_relaxed));
            deliveryGeneration.fetch_add (1, std::memory_order_release);
            if (transportHasPosition)
            {
                deliveryStartValid = true;
                deliveryStartPosition = transportPosition;
                // Set by the first restart that has a position; later restarts move only
                // deliveryStartPosition.
                if (! firstPositionValid)
                {
                    firstPositionValid = true;
                    firstPosition = transportPosition;
                }
            }
            else
            {
                deliveryStartValid = false;
                deliveryStartPosition = std::numeric_limits<std::int64_t>::min();
            }
        }
    }

    wasPlaying = transportPlaying;
    expectedPositionValid = transportHasPosition;
    // Predicts where the next block should begin, also while stopped. It must follow the restart
    // test, which compares against the prediction made by the previous call.
    if (transportHasPosition)
        expectedPosition = transportPosition + numSamples;
}

void KavrinAnalyzer::closeOverEvent (std::int64_t clock) noexcept
{
    const double sr = std::max (sampleRate, 1.0);
    // A slot of -1 means no log record is waiting, and then only the tracker state is cleared. An
    // event holding a single over has equal start and end, so its duration is 0.
    if (openTruePeakEvent >= 0)
    {
        auto& e = events[static_cast<size_t> (openTruePeakEvent)];
        e.durationSeconds = std::max (static_cast<double> (clock - truePeakOverEvent.start) / sr, 0.0);
        e.level = linearToDb (truePeakOverEvent.maxLinear);
        e.closed = true;
    }
    openTruePeakEvent = -1;
    truePeakOverEvent = {};
}

// Also drops the partly filled window, so the next one starts counting at the first result that
// follows.
void KavrinAnalyzer::clearTruePeakWindows() noexcept
{
    truePeakWindowDb.fill (kEmptyLevelDb);
    truePeakWindowIndex = truePeakWindowFill = 0;
    currentTruePeakDb = kEmptyLevelDb;
    truePeakWindowSamples = 0;
    truePeakShortDb = truePeakLongDb = kEmptyLevelDb;
}

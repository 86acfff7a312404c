#include "engine/TruePeakLimiter.h"

#include "engine/FilterPrimitives.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
// Threshold margins below the ceiling: true-peak estimates by interpolation read slightly low, so
// that mode keeps 0.15 dB in hand; sample peaks are exact and need only rounding room.
constexpr float truePeakMarginDb = 0.15f;
constexpr float samplePeakMarginDb = 0.01f;

// A band-limited sample may exceed the threshold by this much (0.05 dB) before the safety stage
// steps in: the main gain has already judged its inter-sample peak.
constexpr float truePeakSafetyFactor = 1.0059f;

// The sliding maximum keeps the peaks of the last lookAhead + 13 detector outputs: the detector
// reports 31 to 32 frames late, and a dozen frames more hold the gain over the sample after.
constexpr int windowExtra = 12;

// Above this share of energy above 6 kHz the true-peak threshold starts to drop, reaching its
// full 0.6 dB at 0.8: dense treble makes inter-sample overs likelier after conversion.
constexpr float hfRatioStart = 0.45f;
constexpr float hfRatioSpan = 0.35f;
constexpr float hfMaxDropDb = 0.6f;
constexpr int hfUpdateInterval = 16; // samples between threshold-factor updates

// The unfiltered share is high-passed from here up: the detector's 64-tap interpolation reads
// within 0.03 dB up to 0.46 of the rate and falls away above 0.47.
constexpr double unfilteredHighPassFraction = 0.45;

// Crossfade between the guard-filtered and the unfiltered signal when the ceiling mode changes:
// long enough that the two versions' phase difference high in the band makes no step, short
// enough to feel like a switch.
constexpr double guardCrossfadeSeconds = 0.005;

// One step of a gain towards its target: down with the attack, up with the release (the
// smaller step of the two is the release's exactly when the target is above). Only a release
// towards rest lands; a gain that stalls on its way to a level below 1 stays where it stalls.
inline float stepGain (float gain, float target, float attack, float release) noexcept
{
    const float next = std::min (gain + (target - gain) * attack, gain + (target - gain) * release);
    return target == 1.0f ? TruePeakLimiter::towardsRest (gain, next, 1.0f) : next;
}

// The factor that states a reading taken by one rule against the other rule's threshold: the
// thresholds stand in a fixed ratio, the margins' difference and, for the true-peak rule, the
// high-frequency factor. With it, the threshold over the restated reading gives the gain the
// reading's own rule asks for.
inline float restatedFor (bool truePeakRule, float truePeakThreshold, float samplePeakThreshold, float hf) noexcept
{
    const float truePeakOverSamplePeak = truePeakThreshold * hf / samplePeakThreshold;

    if (! (truePeakOverSamplePeak > 0.0f && truePeakOverSamplePeak < 2.0f))
        return 1.0f; // a threshold of 0 (a ceiling at -100 dB) limits everything to silence anyway

    return truePeakRule ? truePeakOverSamplePeak : 1.0f / truePeakOverSamplePeak;
}

// Moves a crossfade value one step towards 0 or 1, landing on it exactly.
inline float stepTowards (float value, float target, float step) noexcept
{
    return target > value ? std::min (target, value + step) : std::max (target, value - step);
}

// Runs `count` sections in series over one stereo sample, both channels side by side, on one
// path's run of states.
inline void guardStep (const TruePeakLimiter::GuardSection* sections, int count, float* state, float& left,
                       float& right) noexcept
{
    float xl = left, xr = right;
    float* s1l = state;
    float* s2l = state + count;
    float* s1r = state + 2 * count;
    float* s2r = state + 3 * count;

    for (int k = 0; k < count; ++k)
    {
        const auto& c = sections[k];
        const float yl = c.b0 * xl + s1l[k];
        const float yr = c.b0 * xr + s1r[k];
        s1l[k] = c.b1 * xl - c.a1 * yl + s2l[k];
        s1r[k] = c.b1 * xr - c.a1 * yr + s2r[k];
        s2l[k] = c.b2 * xl - c.a2 * yl;
        s2r[k] = c.b2 * xr - c.a2 * yr;
        xl = yl;
        xr = yr;
    }

    left = xl;
    right = xr;
}
} // namespace

void TruePeakLimiter::prepare (double sampleRate, int modeDelaySamples)
{
    // The host's rate is used as given; only a value no filter can be designed for is replaced.
    const double fs = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 48000.0;

    detector.prepare (fs);

    // 3 ms of look-ahead for the attack, plus the detector's 32-frame delay and a margin.
    lookAhead = static_cast<int> (std::ceil (0.003 * fs)) + 44;

    int length = 1;
    while (length <= lookAhead + 31)
        length <<= 1;

    ringMask = length - 1;

    for (int c = 0; c < 2; ++c)
    {
        inputRing[c].assign (static_cast<size_t> (length), 0.0f);
        detectRing[c].assign (static_cast<size_t> (length), 0.0f);
    }

    peakValues.assign (static_cast<size_t> (length), 0.0f);
    peakTimes.assign (static_cast<size_t> (length), 0);
    // Rules reach from the leaving sample to the newest one written ahead.
    modeDelay = std::max (0, modeDelaySamples);
    int ruleLength = 64;
    while (ruleLength <= lookAhead + modeDelay + 1)
        ruleLength <<= 1;

    ruleRing.assign (static_cast<size_t> (ruleLength), 0);
    ruleMask = ruleLength - 1;

    // Guard low-pass: pass band to 20 kHz (or 0.4475 fs), stop band from 22 kHz (or 0.4675 fs).
    // The transition is 0.02 fs wide, but never wider than 2 kHz: at the high rates a width in
    // proportion to the rate would pull the pass band down into the audio band.
    const double stopEdge = std::min (0.4675 * fs, 22000.0);
    const double passEdge = std::min (stopEdge - std::min (0.02 * fs, 2000.0), 20000.0);
    const auto design = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderEllipticMethod (
        static_cast<float> ((stopEdge + passEdge) * 0.5), fs, static_cast<float> ((stopEdge - passEdge) / fs), -0.05f,
        -60.0f);

    guardSections.clear();
    guardSections.reserve (design.size());

    for (const auto* coefficients : design)
    {
        const auto& raw = coefficients->coefficients;

        if (raw.size() == 5)
            guardSections.push_back ({ raw[0], raw[1], raw[2], raw[3], raw[4] });
        else if (raw.size() == 3)
            guardSections.push_back ({ raw[0], raw[1], 0.0f, raw[2], 0.0f });
    }

    guardSectionCount = static_cast<int> (guardSections.size());
    guardState.assign (static_cast<size_t> (2 * 2 * 2 * guardSectionCount), 0.0f);

    attackCoeff = onePoleCoefficientF (0.0005, fs);       // 0.5 ms attack
    releaseCoeff = onePoleCoefficientF (0.06, fs);        // 60 ms release of the fast gain
    slowReleaseCoeff = onePoleCoefficientF (0.26, fs);    // 260 ms release of the floor-setting slow gain
    safetyReleaseCoeff = onePoleCoefficientF (0.008, fs); // 8 ms recovery of the safety stage
    enableSmoothing = onePoleCoefficientF (0.03, fs);     // 30 ms fade in and out
    guardMixStep = static_cast<float> (1.0 / std::max (1.0, std::round (guardCrossfadeSeconds * fs)));
    hfSplitCoeff = static_cast<float> (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 6000.0 / fs));
    energySmoothing = onePoleCoefficientF (0.005, fs);    // 5 ms energy averages
    hfRiseCoeff = onePoleCoefficientF (0.005, fs);
    hfFallCoeff = onePoleCoefficientF (0.25, fs);

    BiquadSection highPassDesign[2];
    designButterworth4 (highPassDesign, fs, unfilteredHighPassFraction * fs, true);

    for (int k = 0; k < 2; ++k)
    {
        const auto& d = highPassDesign[k];
        unfilteredHighPass[k] = { static_cast<float> (d.b0), static_cast<float> (d.b1), static_cast<float> (d.b2),
                               static_cast<float> (d.a1), static_cast<float> (d.a2) };
    }

    reset();
}

void TruePeakLimiter::reset() noexcept
{
    detector.reset();

    for (int c = 0; c < 2; ++c)
    {
        std::fill (inputRing[c].begin(), inputRing[c].end(), 0.0f);
        std::fill (detectRing[c].begin(), detectRing[c].end(), 0.0f);
    }

    std::fill (guardState.begin(), guardState.end(), 0.0f);
    std::fill (ruleRing.begin(), ruleRing.end(), truePeakMode ? 1 : 0);

    writeIndex = 0;
    queueHead = queueTail = 0;
    sampleCounter = 0;
    fastGain = slowGain = safetyGain = 1.0f;
    enable = enableTarget;
    blockStartEnable = enable;
    guardMix = truePeakMode ? 1.0f : 0.0f;
    deltaGuardMix = guardMix;
    blendLeft = 0;

    std::fill (std::begin (unfilteredHighPassState), std::end (unfilteredHighPassState), 0.0f);
    std::fill (std::begin (unfilteredPeaks), std::end (unfilteredPeaks), 0.0f);
    unfilteredLeft = 0;
    hfEnergy = totalEnergy = 0.0f;
    hfLowPass[0] = hfLowPass[1] = 0.0f;
    hfRatio = 0.0f;
    hfCountdown = 0;
    hfFactor = 1.0f;
    reductionDb = 0.0f;
}

void TruePeakLimiter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    if (buffer.getNumChannels() != 2 || inputRing[0].empty())
        return;

    juce::ScopedNoDenormals noDenormals;

    // How the ceiling holds across a change of mode: samples already on their way keep the rule
    // they came with, so the gain only ever moves through the window's attack and release, never
    // by a step on audio that is about to leave. The window holds readings of both rules side by
    // side, each restated against the threshold of the rule now entering, and the true-peak
    // readings carry the unfiltered share's peaks.
    blockStartEnable = enable;
    const std::uint8_t blockRule = truePeakMode ? 1 : 0;
    const float truePeakThreshold = juce::Decibels::decibelsToGain (ceilingDb - truePeakMarginDb);
    const float samplePeakThreshold = juce::Decibels::decibelsToGain (ceilingDb - samplePeakMarginDb);
    float minApplied = 1.0f;

    // Hot state in locals for the length of the block.
    const GuardSection* sections = guardSections.data();
    const int sectionCount = guardSectionCount;
    float* gState = guardState.data(); // the detection path's states
    const int mask = ringMask;
    const int la = lookAhead;
    const std::int64_t windowSpan = la + windowExtra;
    int w = writeIndex, head = queueHead, tail = queueTail;
    std::int64_t counter = sampleCounter;
    float fast = fastGain, slow = slowGain, safety = safetyGain, en = enable;
    float lpL = hfLowPass[0], lpR = hfLowPass[1], eHf = hfEnergy, eTotal = totalEnergy, ratioSmoothed = hfRatio;
    float factor = hfFactor;
    int countdown = hfCountdown;
    std::uint8_t* rules = ruleRing.data();
    const int rMask = ruleMask;

    // The peak queue's values are stated against the threshold of the rule of the newest sample
    // to enter; when the entering rule changes, they are restated against the new one's.
    std::uint8_t queueRule = rules[(counter - 1) & rMask];
    const int ahead = modeDelay;

    const float attack = attackCoeff, release = releaseCoeff, slowRelease = slowReleaseCoeff,
                safetyRelease = safetyReleaseCoeff, enTarget = enableTarget, enK = enableSmoothing,
                split = hfSplitCoeff, ek = energySmoothing, rise = hfRiseCoeff, fall = hfFallCoeff;

    float* inL = inputRing[0].data();
    float* inR = inputRing[1].data();
    float* detL = detectRing[0].data();
    float* detR = detectRing[1].data();
    float* values = peakValues.data();
    std::int64_t* times = peakTimes.data();

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const int numSamples = buffer.getNumSamples();

    for (int i = 0; i < numSamples; ++i)
    {
        const float xL = left[i], xR = right[i];

        // The rule of the sample entering the chain now, and of the one entering here.
        rules[(counter + ahead) & rMask] = blockRule;
        const std::uint8_t rule = rules[counter & rMask];
        const bool tp = rule != 0;

        // The rules of the two frames that the detector's reading of this sample concerns.
        const std::uint8_t olderRule = rules[(counter - TruePeakDetector::readingDelay) & rMask];
        const std::uint8_t newerRule = rules[(counter - TruePeakDetector::readingDelay + 1) & rMask];

        if (rule != queueRule)
        {
            // The readings in the window were stated against the other rule's threshold.
            // Restating them keeps the gain each asks for; one factor keeps the queue's order.
            const float scale = restatedFor (tp, truePeakThreshold, samplePeakThreshold, factor);

            for (int k = head; k != tail; k = (k + 1) & mask)
                values[k] *= scale;

            queueRule = rule;

            if (tp && unfilteredLeft == 0)
            {
                fillUnfilteredPeaks (counter);
                unfilteredLeft = 2 * TruePeakDetector::historyLength;
            }
        }

        // Detection signal; the guard states advance in both modes so a mode change starts clean
        // and the crossfade between the two versions always has a current filtered signal.
        float fL = xL, fR = xR;
        guardStep (sections, sectionCount, gState, fL, fR);

        const float mixTarget = tp ? 1.0f : 0.0f;

        if (guardMix != mixTarget)
        {
            guardMix = stepTowards (guardMix, mixTarget, guardMixStep);
            // Until this sample has left the rings, they may hold faded or other-mode signal.
            blendLeft = la + 1;
        }

        // An S-shaped fade: it leaves and joins each version without a corner.
        const float blend = guardMix == 1.0f ? 1.0f : guardMix == 0.0f ? 0.0f : smoothStep (guardMix);
        float dL, dR;

        if (guardMix == 1.0f)
        {
            dL = fL;
            dR = fR;
        }
        else if (guardMix == 0.0f)
        {
            dL = xL;
            dR = xR;
        }
        else
        {
            dL = xL + blend * (fL - xL);
            dR = xR + blend * (fR - xR);
        }

        // The unfiltered share, while it is there and true-peak readings may concern it, and
        // until its last trace has left the detector's history (the high-pass then rests at
        // exact zeros, ready for the next time). Sample-peak readings need none of it.
        if (guardMix != 1.0f && (rule | olderRule | newerRule) != 0)
            unfilteredLeft = 2 * TruePeakDetector::historyLength;

        if (unfilteredLeft > 0)
        {
            const float share = 1.0f - blend;
            float uL = share * xL, uR = share * xR;
            guardStep (unfilteredHighPass, 2, unfilteredHighPassState, uL, uR);
            unfilteredPeaks[counter & (TruePeakDetector::historyLength - 1)] = std::max (std::abs (uL), std::abs (uR));

            if (--unfilteredLeft == 0)
            {
                std::fill (std::begin (unfilteredHighPassState), std::end (unfilteredHighPassState), 0.0f);
                std::fill (std::begin (unfilteredPeaks), std::end (unfilteredPeaks), 0.0f);
            }
        }

        // Share of energy above 6 kHz.
        lpL += (dL - lpL) * split;
        lpR += (dR - lpR) * split;
        const float hL = dL - lpL, hR = dR - lpR;
        eTotal += (0.5f * (dL * dL + dR * dR) - eTotal) * ek;
        eHf += (0.5f * (hL * hL + hR * hR) - eHf) * ek;
        const float ratio = eHf / std::max (eTotal, 1.0e-12f);
        // Rise when the ratio is above, fall when below: the rising step is the larger candidate
        // exactly when the ratio is above (the rise coefficient is the larger), so a max selects
        // without a data-dependent branch. The gains below use the same idea with a min.
        ratioSmoothed = std::max (ratioSmoothed + (ratio - ratioSmoothed) * rise, ratioSmoothed + (ratio - ratioSmoothed) * fall);

        if (--countdown <= 0)
        {
            countdown = hfUpdateInterval;
            factor = juce::Decibels::decibelsToGain (-hfMaxDropDb * smoothStep ((ratioSmoothed - hfRatioStart) / hfRatioSpan));
        }

        const float t = tp ? truePeakThreshold * factor : samplePeakThreshold;

        // The reading concerns the two frames the detector compares; each is read by its own
        // rule, and a reading of the other rule is restated against the threshold in use.
        const float truePeak = detector.measure (dL, dR);
        float p;

        if (olderRule == rule && newerRule == rule && (! tp || unfilteredLeft == 0))
        {
            p = tp ? truePeak : detector.lastSamplePeak;
        }
        else
        {
            p = 0.0f;

            if ((olderRule | newerRule) != 0)
            {
                const float unfilteredPeak = unfilteredLeft > 0 ? *std::max_element (std::begin (unfilteredPeaks), std::end (unfilteredPeaks)) : 0.0f;
                p = (truePeak + unfilteredPeak) * (tp ? 1.0f : restatedFor (false, truePeakThreshold, samplePeakThreshold, factor));
            }

            if ((olderRule & newerRule) == 0)
                p = std::max (p, detector.lastSamplePeak * (tp ? restatedFor (true, truePeakThreshold, samplePeakThreshold, factor) : 1.0f));
        }

        // Monotonic queue: the head holds the largest peak of the window.
        while (head != tail && times[head] < counter - windowSpan)
            head = (head + 1) & mask;

        while (head != tail && p >= values[(tail - 1) & mask])
            tail = (tail - 1) & mask;

        values[tail] = p;
        times[tail] = counter;
        tail = (tail + 1) & mask;
        const float windowMax = values[head];

        const float target = windowMax > t ? t / windowMax : 1.0f;

        slow = stepGain (slow, target, attack, slowRelease);
        const float fastTarget = std::min (target, 0.75f + 0.25f * slow);
        fast = stepGain (fast, fastTarget, attack, release);

        detL[w] = dL;
        detR[w] = dR;
        inL[w] = xL;
        inR[w] = xR;
        const int r = (w - la) & mask;

        // Safety stage on the very sample that leaves now, by its own rule.
        const bool leavingTruePeak = rules[(counter - la) & rMask] != 0;
        const float leavingThreshold = leavingTruePeak ? truePeakThreshold * factor : samplePeakThreshold;
        const float safetyFactor = leavingTruePeak ? truePeakSafetyFactor : 1.0f;
        const float dOutL = detL[r], dOutR = detR[r];
        const float m = std::max (std::abs (dOutL), std::abs (dOutR));
        const float safetyTarget = m > leavingThreshold * safetyFactor ? leavingThreshold / m : 1.0f;

        // Down to a lower target at once, up towards a higher one with the 8 ms release (whose
        // step never passes the target).
        const float released = safety + (safetyTarget - safety) * safetyRelease;
        safety = std::min (safetyTarget, safetyTarget == 1.0f ? towardsRest (safety, released, 1.0f) : released);

        en = nextEnable (en, enTarget, enK);
        const float g = std::min (fast, safety);
        // Formed in double: in single precision 1 - (1 - g) loses up to half a unit of 1 when g
        // is below 0.5, which would let a limited sample out up to 3e-6 dB over the threshold.
        // This way the enable at 1 gives g and at 0 gives 1, both exactly.
        const auto applied = static_cast<float> (1.0 - (1.0 - static_cast<double> (g)) * static_cast<double> (en));

        // The true-peak form holds for any ring content: the enable fades from the unfiltered
        // input to the limited detection signal. The sample-peak form, the same thing for a
        // detection signal that is the input itself, is used for samples of the sample-peak rule
        // once the rings hold only such signal.
        if (leavingTruePeak || blendLeft > 0)
        {
            const float dry = 1.0f - en;
            const float wet = g * en;
            left[i] = dry * inL[r] + wet * dOutL;
            right[i] = dry * inR[r] + wet * dOutR;
        }
        else
        {
            left[i] = applied * dOutL;
            right[i] = applied * dOutR;
        }

        if (blendLeft > 0)
            --blendLeft;

        minApplied = std::min (minApplied, applied);
        ++counter;
        w = (w + 1) & mask;
    }

    writeIndex = w;
    queueHead = head;
    queueTail = tail;
    sampleCounter = counter;
    fastGain = fast;
    slowGain = slow;
    safetyGain = safety;
    enable = en;
    hfLowPass[0] = lpL;
    hfLowPass[1] = lpR;
    hfEnergy = eHf;
    totalEnergy = eTotal;
    hfRatio = ratioSmoothed;
    hfFactor = factor;
    hfCountdown = countdown;

    reductionDb = minApplied < 1.0f ? std::max (-100.0f, 20.0f * std::log10 (std::max (minApplied, 1.0e-9f))) : 0.0f;
}

void TruePeakLimiter::fillUnfilteredPeaks (std::int64_t now) noexcept
{
    // The high-pass was at rest, so for at least twice the detector's history the whole signal
    // was unfiltered under the sample-peak rule: the input ring holds it. The high-pass runs over
    // it from that far back (its start from rest has died away by then) and leaves the peaks
    // that the coming readings look at.
    constexpr int history = TruePeakDetector::historyLength;
    std::fill (std::begin (unfilteredHighPassState), std::end (unfilteredHighPassState), 0.0f);
    std::fill (std::begin (unfilteredPeaks), std::end (unfilteredPeaks), 0.0f);

    for (std::int64_t c = std::max<std::int64_t> (0, now - 2 * history); c < now; ++c)
    {
        const auto k = static_cast<size_t> (c & ringMask);
        float uL = inputRing[0][k], uR = inputRing[1][k];
        guardStep (unfilteredHighPass, 2, unfilteredHighPassState, uL, uR);
        unfilteredPeaks[c & (history - 1)] = std::max (std::abs (uL), std::abs (uR));
    }
}

void TruePeakLimiter::applyGuardFilter (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    juce::ScopedNoDenormals noDenormals;

    const int n = std::min (buffer.getNumSamples(), numSamples);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        const float xl = left[i], xr = right[i];
        float l = xl, r = xr;
        guardStep (guardSections.data(), guardSectionCount, guardState.data() + 4 * guardSectionCount, l, r);

        // The rule the detection path will give the same sample: set before this block for its
        // first modeDelay samples, the mode for the rest.
        const bool truePeakRule = i < modeDelay ? ruleRing[static_cast<size_t> ((sampleCounter + i) & ruleMask)] != 0 : truePeakMode;
        const float mixTarget = truePeakRule ? 1.0f : 0.0f;

        if (deltaGuardMix != mixTarget)
            deltaGuardMix = stepTowards (deltaGuardMix, mixTarget, guardMixStep);

        if (deltaGuardMix == 1.0f)
        {
            left[i] = l;
            right[i] = r;
        }
        else if (deltaGuardMix != 0.0f)
        {
            const float blend = smoothStep (deltaGuardMix);
            left[i] = xl + blend * (l - xl);
            right[i] = xr + blend * (r - xr);
        }
    }
}

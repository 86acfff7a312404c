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

// How far the detector may read low on signal that is not band-limited by the guard filter:
// its 64-tap interpolation fades out towards the Nyquist frequency, where unfiltered material
// (a clipped or naive square, full-band noise) still has content. Measured against an accurate
// 32x reference on such material it reads up to 1.6 dB low; 2 dB is taken while any of it may
// be in the look-ahead after a switch into true-peak mode.
constexpr float unfilteredAllowance = 1.2589254f; // +2 dB

// Crossfade between the guard-filtered and the unfiltered signal when the ceiling mode changes:
// long enough that the two versions' phase difference high in the band makes no step, short
// enough to feel like a switch.
constexpr double guardCrossfadeSeconds = 0.005;

// Moves a crossfade value one step towards 0 or 1, landing on it exactly.
inline float stepTowards (float mix, float target, float step) noexcept
{
    return target > mix ? std::min (target, mix + step) : std::max (target, mix - step);
}

// Runs `count` guard sections in series over one stereo sample, both channels side by side.
// `state` points at one path's states: s1 and s2 of the left channel, then of the right, each a
// run of `count` values.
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

void TruePeakLimiter::prepare (double sampleRate)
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
    truePeakRing.assign (static_cast<size_t> (length), 0.0f);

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
    std::fill (truePeakRing.begin(), truePeakRing.end(), 0.0f);

    writeIndex = 0;
    queueHead = queueTail = 0;
    sampleCounter = 0;
    fastGain = slowGain = safetyGain = 1.0f;
    enable = enableTarget;
    blockStartEnable = enable;
    guardMix = truePeakMode ? 1.0f : 0.0f;
    deltaGuardMix = guardMix;
    blendCountdown = 0;
    previousTruePeakMode = truePeakMode;
    unfilteredLeft = 0;
    transitionGain = 1.0f;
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

    blockStartEnable = enable;
    const bool tp = truePeakMode;
    const float threshold = juce::Decibels::decibelsToGain (ceilingDb - (tp ? truePeakMarginDb : samplePeakMarginDb));
    const float safetyFactor = tp ? truePeakSafetyFactor : 1.0f;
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
    float mix = guardMix;
    int blendLeft = blendCountdown;
    int unfiltered = unfilteredLeft;
    float transition = transitionGain;
    const int unfilteredSpan = static_cast<int> (windowSpan) + 64;
    const float mixTarget = tp ? 1.0f : 0.0f;
    const float mixStep = guardMixStep;
    float* tpReadings = truePeakRing.data();

    const float attack = attackCoeff, release = releaseCoeff, slowRelease = slowReleaseCoeff,
                safetyRelease = safetyReleaseCoeff, enTarget = enableTarget, enK = enableSmoothing,
                split = hfSplitCoeff, ek = energySmoothing, rise = hfRiseCoeff, fall = hfFallCoeff;

    float* inL = inputRing[0].data();
    float* inR = inputRing[1].data();
    float* detL = detectRing[0].data();
    float* detR = detectRing[1].data();
    float* values = peakValues.data();
    std::int64_t* times = peakTimes.data();

    if (tp && ! previousTruePeakMode)
    {
        // Switch into true-peak mode: the window of peaks was gathered by the sample-peak rule.
        // It is gathered again from the true-peak readings of the same samples.
        head = tail = 0;

        for (std::int64_t t = std::max<std::int64_t> (0, counter - windowSpan); t < counter; ++t)
        {
            const float p = tpReadings[t & mask];

            while (head != tail && p >= values[(tail - 1) & mask])
                tail = (tail - 1) & mask;

            values[tail] = p;
            times[tail] = t;
            tail = (tail + 1) & mask;
        }
    }

    previousTruePeakMode = tp;

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const int numSamples = buffer.getNumSamples();

    for (int i = 0; i < numSamples; ++i)
    {
        const float xL = left[i], xR = right[i];

        // Detection signal; the guard states advance in both modes so a mode change starts clean
        // and the crossfade between the two versions always has a current filtered signal.
        float fL = xL, fR = xR;
        guardStep (sections, sectionCount, gState, fL, fR);

        if (mix != mixTarget)
        {
            mix = stepTowards (mix, mixTarget, mixStep);
            // Until this sample has left the rings, they may hold faded or other-mode signal.
            blendLeft = la + 1;
        }

        // Until this sample has left the detector's 64-sample history and the readings that
        // concern it have left the window.
        if (mix != 1.0f)
            unfiltered = unfilteredSpan;

        const bool allowForUnfiltered = tp && unfiltered > 0;

        float dL, dR;

        if (mix == 1.0f)
        {
            dL = fL;
            dR = fR;
        }
        else if (mix == 0.0f)
        {
            dL = xL;
            dR = xR;
        }
        else
        {
            dL = xL + mix * (fL - xL);
            dR = xR + mix * (fR - xR);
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

        const float t = tp ? threshold * factor : threshold;

        const float truePeak = detector.measure (dL, dR);
        tpReadings[counter & mask] = truePeak;
        const float p = tp ? truePeak : detector.lastSamplePeak;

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

        // While the window may hold readings of signal the guard has not band-limited, a gain of
        // its own holds their peaks with the allowance. Its release is as quick as the safety
        // stage's, so the harder limiting ends soon after the transition does.
        if (allowForUnfiltered || transition != 1.0f)
        {
            const float allowed = unfilteredAllowance * windowMax;
            const float transitionTarget = allowForUnfiltered && allowed > t ? t / allowed : 1.0f;
            transition = std::min (transition + (transitionTarget - transition) * attack,
                                   transition + (transitionTarget - transition) * safetyRelease);

            // Released, it lands on exactly 1 rather than creeping towards it.
            if (transitionTarget == 1.0f && transition > 0.999999f)
                transition = 1.0f;
        }

        slow = std::min (slow + (target - slow) * attack, slow + (target - slow) * slowRelease);
        const float fastTarget = std::min (target, 0.75f + 0.25f * slow);
        fast = std::min (fast + (fastTarget - fast) * attack, fast + (fastTarget - fast) * release);

        detL[w] = dL;
        detR[w] = dR;
        inL[w] = xL;
        inR[w] = xR;
        const int r = (w - la) & mask;

        // Safety stage on the very sample that leaves now.
        const float dOutL = detL[r], dOutR = detR[r];
        const float m = std::max (std::abs (dOutL), std::abs (dOutR));
        float safetyTarget = m > t * safetyFactor ? t / m : 1.0f;

        if (allowForUnfiltered)
        {
            // The main gain may not yet have caught up with peaks that were judged by the
            // sample-peak rule until now: the true peaks of the intervals on either side of the
            // leaving sample (read 31 and 32 samples after it) hold it at once.
            const std::int64_t leaving = counter - la;
            const float around = unfilteredAllowance * std::max (tpReadings[(leaving + 31) & mask], tpReadings[(leaving + 32) & mask]);

            if (around > t)
                safetyTarget = std::min (safetyTarget, t / around);
        }

        // Down to a lower target at once, up towards a higher one with the 8 ms release (whose
        // step never passes the target).
        safety = std::min (safetyTarget, safety + (safetyTarget - safety) * safetyRelease);

        en = nextEnable (en, enTarget, enK);
        const float g = std::min (std::min (fast, safety), transition);
        // Formed in double: in single precision 1 - (1 - g) loses up to half a unit of 1 when g
        // is below 0.5, which would let a limited sample out up to 3e-6 dB over the threshold.
        // This way the enable at 1 gives g and at 0 gives 1, both exactly.
        const auto applied = static_cast<float> (1.0 - (1.0 - static_cast<double> (g)) * static_cast<double> (en));

        // The true-peak form holds for any ring content: the enable fades from the unfiltered
        // input to the limited detection signal. The sample-peak form, the same thing for a
        // detection signal that is the input itself, is used once the rings hold only that.
        if (tp || blendLeft > 0)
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

        if (unfiltered > 0)
            --unfiltered;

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
    guardMix = mix;
    blendCountdown = blendLeft;
    unfilteredLeft = unfiltered;
    transitionGain = transition;

    reductionDb = minApplied < 1.0f ? std::max (-100.0f, 20.0f * std::log10 (std::max (minApplied, 1.0e-9f))) : 0.0f;
}

void TruePeakLimiter::applyGuardFilter (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    juce::ScopedNoDenormals noDenormals;

    const int n = std::min (buffer.getNumSamples(), numSamples);
    const float mixTarget = truePeakMode ? 1.0f : 0.0f;
    float mix = deltaGuardMix;
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    for (int i = 0; i < n; ++i)
    {
        const float xl = left[i], xr = right[i];
        float l = xl, r = xr;
        guardStep (guardSections.data(), guardSectionCount, guardState.data() + 4 * guardSectionCount, l, r);

        if (mix != mixTarget)
            mix = stepTowards (mix, mixTarget, guardMixStep);

        if (mix == 1.0f)
        {
            left[i] = l;
            right[i] = r;
        }
        else if (mix != 0.0f)
        {
            left[i] = xl + mix * (l - xl);
            right[i] = xr + mix * (r - xr);
        }
    }

    deltaGuardMix = mix;
}

#include "engine/LoudStage.h"
#include "engine/FilterPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

const float lowClipKneeGain = std::pow (10.0f, -3.0f / 20.0f);
const float highClipKneeGain = std::pow (10.0f, -1.5f / 20.0f);
const float finalClipKneeGain = std::pow (10.0f, -2.0f / 20.0f);
const float finalClipCeilingGain = std::pow (10.0f, 0.5f / 20.0f);
const float bassHeadroomFloorGain = std::pow (10.0f, -12.0f / 20.0f);

namespace
{
constexpr double crossoverHz = 120.0; // the low band that is clipped on its own and narrowed to mono

// Below this rate the stage assumes a bad value from the host.
constexpr double lowestSampleRate = 8000.0;

// Odd-order rational approximation of tanh (a continued-fraction form); from t = 4.97 on it is
// within float rounding of 1, so the clipper output is pinned there.
inline float rationalTanh (float t) noexcept
{
    if (t >= 4.97f)
        return 1.0f;

    const float t2 = t * t;
    const float num = t * (135135.0f + t2 * (17325.0f + t2 * (378.0f + t2)));
    const float den = 135135.0f + t2 * (62370.0f + t2 * (3150.0f + t2 * 28.0f));
    return std::min (1.0f, num / den);
}

// 0 at -100 dB and below.
inline float linearTarget (float db) noexcept
{
    return juce::Decibels::decibelsToGain (db);
}

// The hot loops carry both channels (and the two bands) in one vector register. The element-wise
// operations round exactly as the scalar helpers above do, so the vector paths give the same
// results as softClip, blendLowToMono and LinkwitzRileySplit::process.
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = std::int32_t __attribute__ ((vector_size (16)));
using Double2 = double __attribute__ ((vector_size (16)));

constexpr int dominanceInterval = 64; // oversampled samples between bass-dominance updates
constexpr int clipRunLength = 128;    // oversampled samples per recursive pass / clipper pass

inline Float4 broadcast (float v) noexcept { return Float4 { v, v, v, v }; }

inline Float4 select (Int4 mask, Float4 a, Float4 b) noexcept
{
    return (Float4) ((mask & (Int4) a) | (~mask & (Int4) b));
}

inline Float4 min4 (Float4 a, Float4 b) noexcept { return select (b < a, b, a); }

inline Float4 abs4 (Float4 x) noexcept { return (Float4) ((Int4) x & 0x7fffffff); }

inline bool anyLane (Int4 mask) noexcept { return (mask[0] | mask[1] | mask[2] | mask[3]) != 0; }

inline Float4 load4 (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

// softClip on four lanes; lowers `minRatio` where a lane was clipped.
inline Float4 clip4 (Float4 x, Float4 ceiling, Float4 knee, Float4& minRatio) noexcept
{
    const Int4 signBit = (Int4) broadcast (-0.0f);
    const Float4 ax = abs4 (x);
    const Int4 clipped = ax > knee;

    // Under the knee in all four lanes the result is x and the readout stays as it is, so the
    // arithmetic below can be skipped: most groups of a programme are not clipped.
    if ((clipped[0] | clipped[1] | clipped[2] | clipped[3]) == 0)
        return x;

    const Float4 range = select (broadcast (1.0e-9f) > ceiling - knee, broadcast (1.0e-9f), ceiling - knee);
    const Float4 t = (ax - knee) / range;
    const Float4 t2 = t * t;
    const Float4 num = t * (135135.0f + t2 * (17325.0f + t2 * (378.0f + t2)));
    const Float4 den = 135135.0f + t2 * (62370.0f + t2 * (3150.0f + t2 * 28.0f));
    const Float4 q = num / den;
    const Float4 u = select (t >= 4.97f, broadcast (1.0f), select (q < 1.0f, q, broadcast (1.0f)));
    const Float4 y = knee + range * u;

    const Float4 ratio = select (clipped & (ax > 1.0e-9f), y / ax, broadcast (1.0f));
    minRatio = min4 (minRatio, ratio);

    return select (clipped, (Float4) ((Int4) y | ((Int4) x & signBit)), x);
}

inline Double2 swapLanes (Double2 v) noexcept { return Double2 { v[1], v[0] }; }

// blendLowToMono on a left/right pair held in one vector.
inline Double2 blendToMono (Double2 v, float amount) noexcept
{
    if (amount <= 1.0e-7f)
        return v;

    const Double2 other = swapLanes (v);
    const Double2 mid = (v + other) * 0.5;
    const Double2 side = (v - other) * 0.5 * (1.0 - static_cast<double> (amount));
    return mid + side;
}

// The three sections of both channels' splits, states held in vectors for the length of a loop.
struct StereoSplit
{
    struct Section
    {
        Double2 ic1, ic2;
        double a1, a2, a3;

        inline Double2 process (Double2 x, Double2& high) noexcept
        {
            const Double2 d = x - ic2;
            const Double2 band = a1 * ic1 + a2 * d;
            const Double2 low = ic2 + a2 * ic1 + a3 * d;
            ic1 = 2.0 * band - ic1;
            ic2 = 2.0 * low - ic2;
            high = x - SvfSection::damping * band - low;
            return low;
        }
    };

    Section a, b, c;

    explicit StereoSplit (const LinkwitzRileySplit (&splits)[2]) noexcept
        : a (load (splits[0].a, splits[1].a)), b (load (splits[0].b, splits[1].b)), c (load (splits[0].c, splits[1].c))
    {
    }

    static Section load (const SvfSection& l, const SvfSection& r) noexcept
    {
        return { Double2 { l.ic1, r.ic1 }, Double2 { l.ic2, r.ic2 }, l.a1, l.a2, l.a3 };
    }

    static void store (const Section& s, SvfSection& l, SvfSection& r) noexcept
    {
        l.ic1 = s.ic1[0];
        r.ic1 = s.ic1[1];
        l.ic2 = s.ic2[0];
        r.ic2 = s.ic2[1];
    }

    void store (LinkwitzRileySplit (&splits)[2]) const noexcept
    {
        store (a, splits[0].a, splits[1].a);
        store (b, splits[0].b, splits[1].b);
        store (c, splits[0].c, splits[1].c);
    }

    inline void process (Double2 x, Double2& low, Double2& high) noexcept
    {
        Double2 highA, unused;
        const Double2 lowA = a.process (x, highA);
        low = b.process (lowA, unused);
        c.process (highA, high);
    }
};
} // namespace

float softClip (float x, float ceiling, float knee) noexcept
{
    const float ax = std::abs (x);

    if (ax <= knee)
        return x;

    const float range = std::max (1.0e-9f, ceiling - knee);
    const float y = knee + range * rationalTanh ((ax - knee) / range);
    return x < 0.0f ? -y : y;
}

void blendLowToMono (double& left, double& right, float amount) noexcept
{
    if (amount <= 1.0e-7f)
        return;

    const double mid = (left + right) * 0.5;
    const double side = (left - right) * 0.5 * (1.0 - static_cast<double> (amount));
    left = mid + side;
    right = mid - side;
}

float gainToReductionDb (float smallestRatio, float enable) noexcept
{
    const float g = 1.0f - (1.0f - smallestRatio) * enable;

    if (g >= 0.99999f)
        return 0.0f;

    return std::max (-100.0f, 20.0f * std::log10 (std::max (g, 1.0e-6f)));
}

float punchToBassClipDb (float punchPercent) noexcept
{
    return -2.0f - std::min (1.0f, std::max (0.0f, punchPercent * 0.01f));
}

void LoudStage::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= lowestSampleRate) ? newSampleRate : 48000.0;
    maxBlockSize = std::max (1, maximumBlockSize);

    // 8x below 88.2 kHz, 4x below 176.4 kHz, 2x above: the clipper always runs at 350 kHz or more.
    const int stages = sampleRate < 88200.0 ? 3 : (sampleRate < 176400.0 ? 2 : 1);

    oversampler = std::make_unique<HalfBandOversampler>();
    oversampler->prepare (stages, maxBlockSize);
    oversamplingFactor = oversampler->getOversamplingFactor();
    latencySamples = static_cast<int> (std::lround (oversampler->getLatencyInSamples()));

    const double osRate = sampleRate * oversamplingFactor;

    for (auto& s : baseSplit)
        s.setCutoff (crossoverHz, sampleRate);

    for (auto& s : osSplit)
        s.setCutoff (crossoverHz, osRate);

    int ringLength = 1;
    while (ringLength < std::max (2, latencySamples + 1))
        ringLength <<= 1;

    for (int c = 0; c < 2; ++c)
    {
        dryRing[c].assign (static_cast<size_t> (ringLength), 0.0f);
        dryScratch[c].assign (static_cast<size_t> (maxBlockSize), 0.0f);
    }

    ringMask = ringLength - 1;

    const double fs = sampleRate;
    const double n = oversamplingFactor;
    osSmoothing = onePoleCoefficientF (0.03, fs * n);      // 30 ms parameter smoothing at the clipper's rate
    baseSmoothing = onePoleCoefficientF (0.03, fs);        // 30 ms mono-blend smoothing at the host rate
    peakAttack = onePoleCoefficientF (0.0002, n * fs);     // 0.2 ms: the high-band peak follows transients
    peakRelease = onePoleCoefficientF (0.01, n * fs);      // 10 ms release of the high-band peak
    energySmoothing = onePoleCoefficient (0.3, n * fs);      // 300 ms band energies

    reset();
}

void LoudStage::reset() noexcept
{
    if (oversampler != nullptr)
        oversampler->reset();

    for (int c = 0; c < 2; ++c)
    {
        baseSplit[c].clearState();
        osSplit[c].clearState();
        std::fill (dryRing[c].begin(), dryRing[c].end(), 0.0f);
    }

    ringWriteIndex = 0;
    ceilingGain = linearTarget (ceilingDb);
    bassClipGain = linearTarget (bassClipDb);
    enable = enableTarget;
    focusMonoBase = focusMonoOs = focusMonoTarget;
    highPeak = 0.0f;
    bassDominance = 0.0f;
    lowEnergy = highEnergy = 0.0;
    dominanceCountdown = 0;
    lowClipReductionDb = highClipReductionDb = 0.0f;
}

void LoudStage::processDryPath (const float* inLeft, const float* inRight, int numSamples) noexcept
{
    // Hot state in locals: the compiler cannot keep members in registers across the ring stores.
    StereoSplit split (baseSplit);
    float mono = focusMonoBase;
    const float target = focusMonoTarget;
    const float k = baseSmoothing;
    const int mask = ringMask;
    const int latency = latencySamples;
    int w = ringWriteIndex;
    float* ringL = dryRing[0].data();
    float* ringR = dryRing[1].data();
    float* outL = dryScratch[0].data();
    float* outR = dryScratch[1].data();

    for (int i = 0; i < numSamples; ++i)
    {
        mono += (target - mono) * k;

        Double2 low, high;
        split.process (Double2 { static_cast<double> (inLeft[i]), static_cast<double> (inRight[i]) }, low, high);
        low = blendToMono (low, mono);

        const Double2 sum = high + low;
        ringL[w] = static_cast<float> (sum[0]);
        ringR[w] = static_cast<float> (sum[1]);
        const int r = (w - latency) & mask;
        outL[i] = ringL[r];
        outR[i] = ringR[r];
        w = (w + 1) & mask;
    }

    split.store (baseSplit);
    focusMonoBase = mono;
    ringWriteIndex = w;
}

void LoudStage::processOversampled (float* left, float* right, int numSamples, float ceilingTarget,
                                    float bassTarget, float& minLow, float& minHigh) noexcept
{
    // Two passes per run of samples. The first carries everything recursive (smoothing, the
    // crossovers, the high-band peak, the band energies and the bass dominance) and leaves the
    // band samples and the per-sample ceilings in small arrays; the second runs the clippers,
    // which depend on nothing but those, four samples at a time. Split this way neither loop
    // waits on the other's long dependency chains.
    constexpr int run = clipRunLength;
    alignas (16) float lowL[run], lowR[run], highL[run], highR[run];
    alignas (16) float lowCeilings[run], ceilings[run], enables[run];

    StereoSplit split (osSplit);

    float ceiling = ceilingGain, bass = bassClipGain, en = enable, mono = focusMonoOs;
    const float enTarget = enableTarget, monoTarget = focusMonoTarget;
    const float k = osSmoothing;

    float peak = highPeak;
    float dominance = bassDominance;
    double eLow = lowEnergy, eHigh = highEnergy;
    int countdown = dominanceCountdown;

    // Smallest clip ratios, per lane.
    Float4 lowMin = broadcast (1.0f), highMin = broadcast (1.0f);

    const float attack = peakAttack, release = peakRelease;
    const double ek = energySmoothing;

    for (int start = 0; start < numSamples; start += run)
    {
        const int n = std::min (run, numSamples - start);
        float* const outL = left + start;
        float* const outR = right + start;

        // A single-precision one-pole comes to rest where a step no longer changes it; from then
        // on every step would return the same value, so the run can skip them.
        const bool settled = ceiling + (ceilingTarget - ceiling) * k == ceiling && bass + (bassTarget - bass) * k == bass
                             && en + (enTarget - en) * k == en && mono + (monoTarget - mono) * k == mono;

        for (int j = 0; j < n; ++j)
        {
            if (! settled)
            {
                ceiling += (ceilingTarget - ceiling) * k;
                bass += (bassTarget - bass) * k;
                en += (enTarget - en) * k;
                mono += (monoTarget - mono) * k;
            }

            float lowCeiling = bass * ceiling;

            Double2 low, high;
            split.process (Double2 { static_cast<double> (outL[j]), static_cast<double> (outR[j]) }, low, high);
            low = blendToMono (low, mono);

            const float hL = static_cast<float> (high[0]), hR = static_cast<float> (high[1]);
            lowL[j] = static_cast<float> (low[0]);
            lowR[j] = static_cast<float> (low[1]);
            highL[j] = hL;
            highR[j] = hR;

            // Attack when the peak rises, release when it falls. The attack step is the larger
            // of the two candidates exactly when p > peak, so a max picks the right one without
            // a data-dependent branch.
            const float p = std::max (std::abs (hL), std::abs (hR));
            peak = std::max (peak + (p - peak) * attack, peak + (p - peak) * release);

            const Double2 lowSquares = low * low, highSquares = high * high;
            eLow += (0.5 * (lowSquares[0] + lowSquares[1]) - eLow) * ek;
            eHigh += (0.5 * (highSquares[0] + highSquares[1]) - eHigh) * ek;

            if (--countdown <= 0)
            {
                // Bass dominance: 0 up to 6 dB more low-band than high-band energy, 1 from 12 dB on.
                countdown = dominanceInterval;
                const double ratioDb = 10.0 * std::log10 (std::max (eLow, 1.0e-20) / std::max (eHigh, 1.0e-20));
                dominance = static_cast<float> (std::clamp ((ratioDb - 6.0) / 6.0, 0.0, 1.0));
            }

            if (dominance > 0.0f)
            {
                // Leave room under 98 % of the final ceiling for the current high-band peak, but
                // never more than 12 dB below the low-band setting.
                const float room = 0.98f * (ceiling * finalClipCeilingGain) - peak;
                const float floor = lowCeiling * bassHeadroomFloorGain;
                const float target = floor > room ? floor : std::min (lowCeiling, room);
                lowCeiling = lowCeiling + (target - lowCeiling) * dominance;
            }

            lowCeilings[j] = lowCeiling;
            ceilings[j] = ceiling;
            enables[j] = en;
        }

        // Pad a short run so that the clipper groups never read stale lanes into the readouts.
        for (int j = n; j < ((n + 3) & ~3); ++j)
        {
            lowL[j] = lowR[j] = highL[j] = highR[j] = 0.0f;
            lowCeilings[j] = ceilings[j] = 1.0f;
            enables[j] = 0.0f;
        }

        for (int j = 0; j < n; j += 4)
        {
            const Float4 lL = load4 (lowL + j), lR = load4 (lowR + j);
            const Float4 hL = load4 (highL + j), hR = load4 (highR + j);
            const Float4 lowCeiling = load4 (lowCeilings + j);
            const Float4 highCeiling = load4 (ceilings + j);
            const Float4 finalCeiling = highCeiling * finalClipCeilingGain;
            const Float4 lowKnee = lowCeiling * lowClipKneeGain;
            const Float4 highKnee = highCeiling * highClipKneeGain;
            const Float4 finalKnee = finalCeiling * finalClipKneeGain;
            const Float4 sumL = hL + lL, sumR = hR + lR;
            const int count = std::min (4, n - j);

            // Where no band and no band sum passes its knee, every clipper returns its input and
            // the residual is exactly zero: skip the curves.
            const Int4 overKnee = (abs4 (lL) > lowKnee) | (abs4 (lR) > lowKnee) | (abs4 (hL) > highKnee)
                                  | (abs4 (hR) > highKnee) | (abs4 (sumL) > finalKnee) | (abs4 (sumR) > finalKnee);

            if (! anyLane (overKnee))
            {
                for (int q = 0; q < count; ++q)
                    outL[j + q] = outR[j + q] = 0.0f;

                continue;
            }

            const Float4 gain = load4 (enables + j);
            const Float4 yL = clip4 (lL, lowCeiling, lowKnee, lowMin);
            const Float4 yR = clip4 (lR, lowCeiling, lowKnee, lowMin);
            const Float4 zL = clip4 (hL, highCeiling, highKnee, highMin);
            const Float4 zR = clip4 (hR, highCeiling, highKnee, highMin);
            const Float4 fL = clip4 (zL + yL, finalCeiling, finalKnee, highMin);
            const Float4 fR = clip4 (zR + yR, finalCeiling, finalKnee, highMin);

            const Float4 residualL = (fL - sumL) * gain;
            const Float4 residualR = (fR - sumR) * gain;

            for (int q = 0; q < count; ++q)
            {
                outL[j + q] = residualL[q];
                outR[j + q] = residualR[q];
            }
        }
    }

    split.store (osSplit);
    ceilingGain = ceiling;
    bassClipGain = bass;
    enable = en;
    focusMonoOs = mono;
    highPeak = peak;
    bassDominance = dominance;
    lowEnergy = eLow;
    highEnergy = eHigh;
    dominanceCountdown = countdown;

    minLow = std::min (minLow, std::min (std::min (lowMin[0], lowMin[1]), std::min (lowMin[2], lowMin[3])));
    minHigh = std::min (minHigh, std::min (std::min (highMin[0], highMin[1]), std::min (highMin[2], highMin[3])));
}

void LoudStage::process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>* deltaBuffer) noexcept
{
    if (buffer.getNumChannels() != 2 || oversampler == nullptr || dryRing[0].empty())
        return;

    juce::ScopedNoDenormals noDenormals;

    const float ceilingTarget = linearTarget (ceilingDb);
    const float bassTarget = linearTarget (bassClipDb);
    float minLow = 1.0f, minHigh = 1.0f;

    const int total = buffer.getNumSamples();
    float* const channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };

    const bool writeDelta = deltaBuffer != nullptr && deltaBuffer->getNumChannels() >= 2
                            && deltaBuffer->getNumSamples() >= total;

    for (int start = 0; start < total; start += maxBlockSize)
    {
        const int n = std::min (total - start, maxBlockSize);
        float* const left = channels[0] + start;
        float* const right = channels[1] + start;

        processDryPath (left, right, n);

        const float* const input[2] = { left, right };
        oversampler->processSamplesUp (input, n);

        processOversampled (oversampler->getOversampled (0), oversampler->getOversampled (1), n * oversamplingFactor,
                            ceilingTarget, bassTarget, minLow, minHigh);

        float* const output[2] = { left, right };
        oversampler->processSamplesDown (output, n);

        for (int c = 0; c < 2; ++c)
        {
            const float* dry = dryScratch[c].data();
            juce::FloatVectorOperations::add (channels[c] + start, dry, n);

            if (writeDelta)
                juce::FloatVectorOperations::copy (deltaBuffer->getWritePointer (c) + start, dry, n);
        }
    }

    lowClipReductionDb = gainToReductionDb (minLow, enable);
    highClipReductionDb = gainToReductionDb (minHigh, enable);
}

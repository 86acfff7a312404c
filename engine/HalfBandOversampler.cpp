#include "engine/HalfBandOversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using Float4 = float __attribute__ ((vector_size (16)));

inline Float4 load4 (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store4 (float* p, Float4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

inline Float4 broadcast (float v) noexcept { return Float4 { v, v, v, v }; }

// Moves the last `history` samples of a block to the front of its buffer for the next block.
inline void keepHistory (std::vector<float>& buffer, int history, int numSamples) noexcept
{
    std::memmove (buffer.data(), buffer.data() + numSamples, sizeof (float) * (size_t) history);
}
} // namespace

HalfBandOversampler::HalfBand HalfBandOversampler::design (float transitionWidth, float stopbandDb)
{
    const auto fir = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    const int length = static_cast<int> (fir->getFilterOrder()) + 1;
    const float* c = fir->getRawCoefficients();

    // The designs are 4m + 3 taps long: even-indexed taps 0, 2, .., 2m and their mirror images
    // around the centre tap 2m + 1; every other odd-indexed tap is zero.
    jassert (length % 4 == 3);

    HalfBand filter;
    const int half = length / 2;

    for (int k = 0; k < half; k += 2)
        filter.taps.push_back (c[k]);

    filter.centre = c[half];
    filter.history = (length - 1) / 2;
    return filter;
}

void HalfBandOversampler::prepare (int numStages, int maximumBlockSize)
{
    numStages = juce::jlimit (1, 4, numStages);
    const int maxBlock = std::max (1, maximumBlockSize);

    stages.clear();
    stages.resize ((size_t) numStages);
    factor = 1;

    float uncompensated = 0.0f;
    int input = maxBlock;

    for (int n = 0; n < numStages; ++n)
    {
        // The framework's settings without maximum quality: the first stage gets half the
        // transition width, and each later one 8 dB more stop-band level than the one before.
        const float widthUp = 0.12f * (n == 0 ? 0.5f : 1.0f);
        const float widthDown = 0.15f * (n == 0 ? 0.5f : 1.0f);
        auto& stage = stages[(size_t) n];
        stage.up = design (widthUp, -70.0f + 8.0f * (float) n);
        stage.down = design (widthDown, -60.0f + 8.0f * (float) n);
        stage.oddDelay = (int) stage.down.taps.size();
        stage.maxInput = input;

        for (auto& channel : stage.channels)
        {
            channel.upHistory.assign ((size_t) (stage.up.history + input), 0.0f);
            channel.downEven.assign ((size_t) (stage.down.history + input), 0.0f);
            channel.downOdd.assign ((size_t) (stage.oddDelay + input), 0.0f);
            channel.buffer.assign ((size_t) (2 * input), 0.0f);
        }

        // The stage's group delay, (order up + order down) / 2 at its output rate, in host samples.
        factor *= 2;
        const auto orders = static_cast<float> (2 * stage.up.history + 2 * stage.down.history);
        uncompensated += orders * 0.5f / static_cast<float> (factor);

        input *= 2;
    }

    // A fractional delay rounds the latency up to whole samples (kept above 0.618 samples, where
    // the allpass interpolation behaves).
    fractionalDelay = 1.0f - (uncompensated - std::floor (uncompensated));

    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    latency = uncompensated + fractionalDelay;

    delay.prepare ({ 0.0, (juce::uint32) maxBlock, (juce::uint32) numChannels });
    delay.setDelay (fractionalDelay);

    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (auto& channel : stage.channels)
        {
            std::fill (channel.upHistory.begin(), channel.upHistory.end(), 0.0f);
            std::fill (channel.downEven.begin(), channel.downEven.end(), 0.0f);
            std::fill (channel.downOdd.begin(), channel.downOdd.end(), 0.0f);
            std::fill (channel.buffer.begin(), channel.buffer.end(), 0.0f);
        }
    }

    delay.reset();
}

float* HalfBandOversampler::getOversampled (int channel) noexcept
{
    return stages.back().channels[channel].buffer.data();
}

void HalfBandOversampler::upsample (const HalfBand& filter, ChannelState& state, const float* input,
                                    int numSamples) noexcept
{
    // With x2[i] = 2 x input[i] at a[h + i] (h past samples in front), the even output i is
    // sum over t of (a[i + t] + a[h + i - t]) x taps[t], added in the order t = 0, 1, ..., and the
    // odd output is a[h + i - (taps - 1)] x centre: the products and sums of the framework's
    // shifting form, with four outputs computed side by side.
    const int h = filter.history;
    const int numTaps = (int) filter.taps.size();
    const float* taps = filter.taps.data();
    const float centre = filter.centre;
    float* a = state.upHistory.data();
    float* out = state.buffer.data();

    for (int i = 0; i < numSamples; ++i)
        a[h + i] = 2 * input[i];

    const float* odd = a + h - (numTaps - 1);
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        Float4 even = broadcast (0.0f);

        for (int t = 0; t < numTaps; ++t)
            even += (load4 (a + i + t) + load4 (a + h + i - t)) * taps[t];

        const Float4 o = load4 (odd + i) * centre;
        const Float4 low = __builtin_shufflevector (even, o, 0, 4, 1, 5);
        const Float4 high = __builtin_shufflevector (even, o, 2, 6, 3, 7);
        store4 (out + 2 * i, low);
        store4 (out + 2 * i + 4, high);
    }

    for (; i < numSamples; ++i)
    {
        float even = 0.0f;

        for (int t = 0; t < numTaps; ++t)
            even += (a[i + t] + a[h + i - t]) * taps[t];

        out[2 * i] = even;
        out[2 * i + 1] = odd[i] * centre;
    }

    keepHistory (state.upHistory, h, numSamples);
}

void HalfBandOversampler::downsample (const HalfBand& filter, int oddDelay, ChannelState& state, const float* input,
                                      float* output, int numSamples) noexcept
{
    // The even inputs run through the half-band taps as in upsample; the odd inputs meet the
    // centre tap `oddDelay` samples later and are added last, as the framework adds them.
    const int h = filter.history;
    const int numTaps = (int) filter.taps.size();
    const float* taps = filter.taps.data();
    const float centre = filter.centre;
    float* e = state.downEven.data();
    float* o = state.downOdd.data();

    for (int i = 0; i < numSamples; ++i)
    {
        e[h + i] = input[2 * i];
        o[oddDelay + i] = input[2 * i + 1];
    }

    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        Float4 sum = broadcast (0.0f);

        for (int t = 0; t < numTaps; ++t)
            sum += (load4 (e + i + t) + load4 (e + h + i - t)) * taps[t];

        sum += load4 (o + i) * centre;
        store4 (output + i, sum);
    }

    for (; i < numSamples; ++i)
    {
        float sum = 0.0f;

        for (int t = 0; t < numTaps; ++t)
            sum += (e[i + t] + e[h + i - t]) * taps[t];

        sum += o[i] * centre;
        output[i] = sum;
    }

    keepHistory (state.downEven, h, numSamples);
    keepHistory (state.downOdd, oddDelay, numSamples);
}

void HalfBandOversampler::processSamplesUp (const float* const* input, int numSamples) noexcept
{
    jassert (isPrepared() && numSamples <= stages.front().maxInput);
    int n = numSamples;

    for (size_t s = 0; s < stages.size(); ++s)
    {
        auto& stage = stages[s];

        for (int c = 0; c < numChannels; ++c)
        {
            const float* in = s == 0 ? input[c] : stages[s - 1].channels[c].buffer.data();
            upsample (stage.up, stage.channels[c], in, n);
        }

        n *= 2;
    }
}

void HalfBandOversampler::processSamplesDown (float* const* output, int numSamples) noexcept
{
    jassert (isPrepared() && numSamples <= stages.front().maxInput);

    // From the highest rate down: each stage reads its own buffer and writes the stage below's.
    for (size_t s = stages.size(); s-- > 0;)
    {
        auto& stage = stages[s];
        const int n = numSamples << s;

        for (int c = 0; c < numChannels; ++c)
        {
            float* out = s == 0 ? output[c] : stages[s - 1].channels[c].buffer.data();
            downsample (stage.down, stage.oddDelay, stage.channels[c], stage.channels[c].buffer.data(), out, n);
        }
    }

    if (fractionalDelay > 0.0f)
    {
        juce::dsp::AudioBlock<float> block (output, numChannels, (size_t) numSamples);
        delay.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
}

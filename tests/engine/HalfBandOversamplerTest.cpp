// The half-band oversampler must give exactly what the framework's oversampler with the same
// settings gives, up and down, block after block: the LOUD section's sound and latency rest on it.

#include <gtest/gtest.h>

#include "engine/HalfBandOversampler.h"
#include "support/Signals.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
bool bitIdentical (const float* a, const float* b, int n, int& firstDifference)
{
    for (int i = 0; i < n; ++i)
    {
        if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
        {
            firstDifference = i;
            return false;
        }
    }

    return true;
}

// Something for the down-samplers to remove: a hard clip and a sign-dependent gain at the
// oversampled rate, so the oversampled signal carries content up to its Nyquist frequency.
void distort (float* x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = std::fmax (-0.3f, std::fmin (0.3f, x[i])) * (x[i] > 0.0f ? 1.25f : 0.8f) - 0.01f * x[i];
}

class HalfBandOversamplerStages : public testing::TestWithParam<int>
{
};
} // namespace

TEST_P (HalfBandOversamplerStages, MatchesTheFrameworkOversamplerBitForBit)
{
    const int numStages = GetParam();
    constexpr int maxBlock = 512;
    // Full blocks, single samples, odd lengths and lengths that are not multiples of four.
    const int blockSizes[] = { 512, 1, 7, 64, 300, 511, 2, 3, 129, 512, 5 };

    juce::dsp::Oversampling<float> reference (2, (size_t) numStages,
                                              juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, false, true);
    reference.initProcessing (maxBlock);

    HalfBandOversampler oversampler;
    oversampler.prepare (numStages, maxBlock);

    ASSERT_EQ (oversampler.getOversamplingFactor(), (int) reference.getOversamplingFactor());
    ASSERT_EQ (oversampler.getLatencyInSamples(), reference.getLatencyInSamples());

    const auto input = signals::stereoPinkNoise (20000, 0.3, 91u);
    std::vector<float> refOut[2], ourOut[2];

    // Twice: the second pass after both resets must repeat the first.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE (testing::Message() << "pass " << pass);
        reference.reset();
        oversampler.reset();
        int position = 0;

        for (int b = 0; position < input.size(); ++b)
        {
            const int n = std::min (blockSizes[b % (int) std::size (blockSizes)], input.size() - position);
            SCOPED_TRACE (testing::Message() << "block of " << n << " at " << position);

            const float* in[2] = { input.left.data() + position, input.right.data() + position };
            for (auto* out : { refOut, ourOut })
                for (int c = 0; c < 2; ++c)
                    out[c].assign ((size_t) n, 0.0f);

            auto up = reference.processSamplesUp (juce::dsp::AudioBlock<const float> (in, 2, (size_t) n));
            oversampler.processSamplesUp (in, n);

            const int upSamples = n * oversampler.getOversamplingFactor();
            ASSERT_EQ ((int) up.getNumSamples(), upSamples);

            for (int c = 0; c < 2; ++c)
            {
                int at = -1;
                ASSERT_TRUE (bitIdentical (up.getChannelPointer ((size_t) c), oversampler.getOversampled (c), upSamples, at))
                    << "up, channel " << c << ", sample " << at;
                distort (up.getChannelPointer ((size_t) c), upSamples);
                distort (oversampler.getOversampled (c), upSamples);
            }

            float* refChannels[2] = { refOut[0].data(), refOut[1].data() };
            juce::dsp::AudioBlock<float> refBlock (refChannels, 2, (size_t) n);
            reference.processSamplesDown (refBlock);

            float* ourChannels[2] = { ourOut[0].data(), ourOut[1].data() };
            oversampler.processSamplesDown (ourChannels, n);

            for (int c = 0; c < 2; ++c)
            {
                int at = -1;
                ASSERT_TRUE (bitIdentical (refOut[c].data(), ourOut[c].data(), n, at))
                    << "down, channel " << c << ", sample " << at;
            }

            position += n;
        }
    }
}

// 1 to 3 stages are what the LOUD section uses (2x to 8x); 4 stages have a fractional delay.
INSTANTIATE_TEST_SUITE_P (Stages, HalfBandOversamplerStages, testing::Values (1, 2, 3, 4));

#include <gtest/gtest.h>

#include "host/Vst3Host.h"

#include <cmath>
#include <random>
#include <vector>

// The latency the plug-in reports is the delay the host must compensate. In Pre-master the output
// is the input through stages that add no delay of their own, so broadband noise comes out delayed
// by exactly that many samples.

namespace
{
// White noise, differenced (so the 120 Hz crossover's all-pass phase at low frequencies cannot
// pull the correlation peak) and then smoothed by two one-pole low-passes at 8 kHz (so the guard
// low-passes at the high rates leave it whole).
std::vector<float> bandLimitedNoise (int numSamples, double sampleRate, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    const double a = std::exp (-2.0 * 3.141592653589793 * 8000.0 / sampleRate);
    std::vector<float> out ((size_t) numSamples);
    double previous = 0.0, low1 = 0.0, low2 = 0.0;

    for (auto& x : out)
    {
        const double white = dist (rng);
        const double difference = white - previous;
        previous = white;
        low1 = difference + a * (low1 - difference);
        low2 = low1 + a * (low2 - low1);
        x = (float) (0.5 * low2);
    }

    return out;
}

double normalisedCorrelation (const std::vector<float>& in, const std::vector<float>& out, int from, int lag)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;

    for (size_t i = (size_t) from; i + (size_t) lag < out.size(); ++i)
    {
        const double x = in[i], y = out[i + (size_t) lag];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }

    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
}

int bestLagFrom (const std::vector<float>& in, const std::vector<float>& out, int from, int maxLag)
{
    int best = 0;
    double bestValue = -1.0e300;

    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (size_t i = (size_t) from; i + (size_t) lag < out.size(); ++i)
            sum += (double) in[i] * out[i + (size_t) lag];

        if (sum > bestValue)
        {
            bestValue = sum;
            best = lag;
        }
    }

    return best;
}
} // namespace

TEST (HostLatency, PreMasterOutputIsTheInputDelayedByTheReportedLatency)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        constexpr int block = 512;
        juce::String error;
        auto plugin = host::createInstance (rate, block, error);
        ASSERT_NE (plugin, nullptr) << error;

        auto* outputMode = host::findParameter (*plugin, "Output");
        auto* focus = host::findParameter (*plugin, "Focus");
        ASSERT_NE (outputMode, nullptr);
        ASSERT_NE (focus, nullptr);
        outputMode->setValueNotifyingHost (1.0f);
        focus->setValueNotifyingHost (0.0f);
        host::pumpMessages();
        ASSERT_EQ (outputMode->getCurrentValueAsText(), "Pre-master");

        const int latency = plugin->getLatencySamples();
        ASSERT_GT (latency, 0);

        // The first half second lets the parameter changes arrive and the 30 ms fades run out.
        const int total = (int) (1.5 * rate);
        const int settled = (int) (0.5 * rate);
        auto left = bandLimitedNoise (total, rate, 1);
        auto right = bandLimitedNoise (total, rate, 2);
        const auto inLeft = left, inRight = right;
        host::processStereo (*plugin, left, right, block);

        const int maxLag = 4 * latency;

        for (const auto* channel : { &left, &right })
        {
            const auto& in = channel == &left ? inLeft : inRight;
            const int lag = bestLagFrom (in, *channel, settled, maxLag);

            if (rate < 88200.0)
            {
                // Every delay in the Pre-master path is a whole number of samples: the output is the
                // input delayed by exactly the reported latency (GLUE, DENSE, WARMTH, CLARITY and
                // WIDE at their defaults colour it a little).
                EXPECT_EQ (lag, latency);
                EXPECT_GT (normalisedCorrelation (in, *channel, settled, lag), 0.95);
            }
            else
            {
                // From 88.2 kHz the input sanitiser's 32 kHz guard low-pass (minimum phase) adds a
                // group delay of about one and a half samples that the reported latency leaves out;
                // the peak, interpolated between whole lags, lies one to two samples late.
                const double before = normalisedCorrelation (in, *channel, settled, lag - 1);
                const double at = normalisedCorrelation (in, *channel, settled, lag);
                const double after = normalisedCorrelation (in, *channel, settled, lag + 1);
                const double delay = lag + 0.5 * (before - after) / (before - 2.0 * at + after);
                EXPECT_GE (delay, latency + 1.0);
                EXPECT_LE (delay, latency + 2.0);
            }
        }
    }
}

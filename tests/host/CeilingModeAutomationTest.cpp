#include <gtest/gtest.h>

#include "host/Vst3Host.h"
#include "support/AccurateTruePeak.h"
#include "support/MixSignals.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Ceiling-mode automation as a host plays it: the plug-in loaded from its bundle, the mode
// parameter changed between blocks, the output placed where the host's latency compensation
// puts it. Every output sample must keep the rule the host had set at its place: under TRUE
// PEAK the accurate reference (32x) reads the stretch, from the interval before its first sample
// to the one after its last, at or below the ceiling; under SAMPLE PEAK no sample passes the
// sample-peak threshold. No stretch borrows the other rule for the audio that was on its way
// when the automation point passed.

TEST (HostCeilingMode, AutomationHoldsEachRuleWhereTheHostPutsIt)
{
    constexpr int block = 64;
    constexpr float ceilingDb = -0.3f;

    for (double rate : { 44100.0, 48000.0 })
        for (bool squares : { false, true })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << (squares ? "naive squares" : "white noise"));
            juce::String error;
            auto plugin = host::createInstance (rate, block, error);
            ASSERT_NE (plugin, nullptr) << error;

            auto* loud = host::findParameter (*plugin, "Loud");
            auto* ceiling = host::findParameter (*plugin, "Ceiling");
            auto* mode = host::findParameter (*plugin, "Ceiling Mode");
            ASSERT_TRUE (loud != nullptr && ceiling != nullptr && mode != nullptr);
            loud->setValueNotifyingHost (0.6f);       // +12 dB on -6..24
            ceiling->setValueNotifyingHost (0.85f);   // -0.3 dB on -2..0
            mode->setValueNotifyingHost (0.0f);
            host::pumpMessages();
            ASSERT_EQ (ceiling->getCurrentValueAsText(), "-0.30");

            const int n = (int) (1.2 * rate);
            const int lead = (int) (0.3 * rate) / block * block;
            const int stretch = (int) std::lround (0.05 * rate / block) * block;
            signals::Stereo signal;
            if (squares)
                signal = signals::naiveSquareWaves (rate, n, -3.0);
            else
            {
                signal.left = signals::whiteNoise (n, signals::dbToGain (-3.0), 303);
                signal.right = signals::whiteNoise (n, signals::dbToGain (-3.0), 304);
            }

            // SAMPLE PEAK first after the lead, then alternating every 50 ms.
            auto samplePeakAt = [&] (int position) { return position >= lead && ((position - lead) / stretch) % 2 == 0; };

            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;

            for (int start = 0; start + block <= n; start += block)
            {
                mode->setValue (samplePeakAt (start) ? 1.0f : 0.0f);
                buffer.copyFrom (0, 0, signal.left.data() + start, block);
                buffer.copyFrom (1, 0, signal.right.data() + start, block);
                plugin->processBlock (buffer, midi);
                std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + block, signal.left.begin() + start);
                std::copy (buffer.getReadPointer (1), buffer.getReadPointer (1) + block, signal.right.begin() + start);
            }

            const int latency = plugin->getLatencySamples();
            const int end = n / block * block;
            const float samplePeakThreshold = juce::Decibels::decibelsToGain (ceilingDb - 0.01f);
            double worstTruePeakDb = -100.0;
            float worstSamplePeak = 0.0f;
            int stretches = 0;

            // Output sample j is where the host puts input sample j - latency.
            for (int from = lead + latency; from < end;)
            {
                const bool samplePeak = samplePeakAt (from - latency);
                int to = from;
                while (to < end && samplePeakAt (to - latency) == samplePeak)
                    ++to;

                if (samplePeak)
                {
                    for (int i = from; i < to; ++i)
                        worstSamplePeak = std::max ({ worstSamplePeak, std::abs (signal.left[(size_t) i]),
                                                      std::abs (signal.right[(size_t) i]) });
                }
                else
                {
                    const double tp = accurate::truePeak (signal.left, signal.right, from - 1, to);
                    worstTruePeakDb = std::max (worstTruePeakDb, 20.0 * std::log10 (tp));
                }

                ++stretches;
                from = to;
            }

            ASSERT_GE (stretches, 16);
            EXPECT_LE (worstTruePeakDb, ceilingDb) << "true peak over the ceiling under TRUE PEAK";
            EXPECT_GT (worstTruePeakDb, ceilingDb - 1.0) << "the drive must reach the ceiling";
            EXPECT_LE (worstSamplePeak, std::nextafter (samplePeakThreshold, 2.0f)) << "over the threshold under SAMPLE PEAK";
        }
}

// The processor is used from two threads at once: the host's audio thread runs processBlock while
// the message thread loads and saves states, moves every parameter, switches MATCH LEVEL and
// DELTA, asks for meter resets, takes the stage reductions and reads every published value, as a
// host and an editor do. Under ThreadSanitizer (build-tsan/) this shows that nothing the two
// share is touched without synchronisation; in every build it checks that, whatever the
// interleaving, the audio stays finite and each published value stays in its range.

#include <gtest/gtest.h>

#include "support/ProcessorRig.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A saved state from a processor with other settings and the given match.
juce::MemoryBlock savedState (bool matchOn, float trimDb, float loudness, float ceilingMode)
{
    TaloqAudioProcessor source;
    rig::setParameter (source, ParamIDs::loudness, loudness);
    rig::setParameter (source, ParamIDs::ceilingMode, ceilingMode);
    rig::setParameter (source, ParamIDs::space, 80.0f);
    source.matchActive.store (matchOn);
    source.matchTrimDb.store (trimDb);
    juce::MemoryBlock block;
    source.getStateInformation (block);
    return block;
}

// What is wrong with one reading of the published values, or an empty string.
std::string checkRanges (const TaloqAudioProcessor& p)
{
    auto within = [] (float v, float lo, float hi) { return std::isfinite (v) && v >= lo && v <= hi; };

    for (int band = 0; band < 3; ++band)
        if (! within (p.inputBandLevelDb[band].load(), -70.0f, 40.0f) || ! within (p.inputBandCrestDb[band].load(), 0.0f, 150.0f)
            || ! within (p.inputBandMeanDb[band].load(), -70.0f, 40.0f))
            return "input band " + std::to_string (band);

    for (const auto* loudness : { &p.inputShortTermLufs, &p.outputMomentaryLufs, &p.outputShortTermLufs, &p.outputIntegratedLufs,
                                  &p.monoShortTermLufs, &p.shortTermMaxLufs })
        if (! within (loudness->load(), -70.0f, 40.0f))
            return "loudness " + std::to_string (loudness->load());

    if (! within (p.truePeakMaxDb.load(), -100.0f, 40.0f))
        return "true peak";

    for (const auto& reduction : p.stageReductionPeakDb)
        if (! within (reduction.load(), -200.0f, 0.0f))
            return "stage reduction " + std::to_string (reduction.load());

    if (p.overCount.load() < 0)
        return "over count";

    if (! within (p.matchTrimDb.load(), -60.0f, 12.0f))
        return "match trim " + std::to_string (p.matchTrimDb.load());

    const int state = p.matchState.load(), command = p.matchCommand.load();
    if (state < 0 || state > 2 || command < -1 || command > 2)
        return "match state or command";

    return {};
}
} // namespace

TEST (ProcessorThreads, MessageThreadWorkRunsAlongsideProcessBlock)
{
    auto processor = rig::makePrepared (rate, blockSize);
    auto& p = *processor;

    const juce::MemoryBlock states[] = { savedState (true, -4.5f, 6.0f, 0.0f), savedState (false, 3.0f, 0.0f, 1.0f),
                                         savedState (true, 12.0f, 12.0f, 1.0f) };

    // Programme hot enough to make every stage work, looped by the audio thread.
    const auto programme = signals::stereoPinkNoise ((int) (2.0 * rate), 0.15, 61);

    constexpr int blocksToRun = 600; // 6.4 s of audio
    std::atomic<int> blocksDone { 0 };
    std::atomic<bool> stop { false };
    bool outputFinite = true;

    std::thread audioThread ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;

        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                std::memcpy (buffer.getWritePointer (c), (c == 0 ? programme.left : programme.right).data() + position,
                             sizeof (float) * blockSize);

            position = (position + blockSize) % (programme.size() - blockSize);
            p.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    outputFinite = outputFinite && std::isfinite (buffer.getSample (c, i));

            blocksDone.fetch_add (1);
        }
    });

    std::mt19937 random (62);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::string firstRangeError;
    int statesSaved = 0, reductionsTaken = 0;

    for (int step = 0; blocksDone.load() < blocksToRun; ++step)
    {
        switch (step % 10)
        {
            case 0:
            {
                const auto& state = states[(size_t) (step / 10) % 3];
                p.setStateInformation (state.getData(), (int) state.getSize());
                break;
            }
            case 1:
            {
                juce::MemoryBlock saved;
                p.getStateInformation (saved);
                if (juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()) != nullptr)
                    ++statesSaved;
                break;
            }
            case 2:
            case 3:
            {
                // Any parameter, anywhere in its range, through its parameter object.
                auto* parameter = p.parameters.getParameter (ParamIDs::all[random() % ParamIDs::count]);
                parameter->setValueNotifyingHost (unit (random));
                break;
            }
            case 4:
                p.startLevelMatch();
                break;
            case 5:
                p.meterResetRequests.fetch_add (1);
                break;
            case 6:
                p.deltaListen.exchange (unit (random) < 0.2f);
                p.showMonitoringView.exchange (unit (random) < 0.5f);
                break;
            case 7:
                for (auto& reduction : p.stageReductionPeakDb)
                    if (reduction.exchange (0.0f) < 0.0f)
                        ++reductionsTaken;
                break;
            case 8:
                if ((step / 10) % 4 == 3)
                    p.stopLevelMatch();
                break;
            default:
                break;
        }

        // Every published value, read as the editor's timers read them.
        const auto values = rig::publishedValues (p);
        if (firstRangeError.empty())
            firstRangeError = checkRanges (p);

        for (float v : values)
            ASSERT_TRUE (std::isfinite (v));

        std::this_thread::yield();
    }

    stop.store (true);
    audioThread.join();

    EXPECT_TRUE (outputFinite);
    EXPECT_EQ (firstRangeError, "");
    EXPECT_GT (statesSaved, 0);
    EXPECT_GT (reductionsTaken, 0) << "the stages must have been at work";
}

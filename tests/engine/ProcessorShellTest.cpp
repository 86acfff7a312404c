/*
 * Checks the processor's fixed shell behaviour: its name, tail length, MIDI flags and single
 * program, that only a stereo-in, stereo-out bus layout is allowed, and the floor values and empty
 * buffers a processor has before any audio. It also covers the plugin factory and destroying a
 * processor that was never prepared. Several tests read internal members directly, such as the
 * meter atomics, match state and delay rings, so renaming or hiding them breaks these tests.
 */
#include <gtest/gtest.h>

#include "engine/TaloqAudioProcessor.h"

#include <memory>

namespace
{
using Layout = juce::AudioProcessor::BusesLayout;

// Builds a layout with exactly one input and one output bus, the shape the processor declares. An
// empty Layout{} has no buses at all.
Layout makeLayout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    Layout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST (ProcessorShell, FixedAnswers)
{
    TaloqAudioProcessor p;

    EXPECT_EQ (p.getName(), "Taloq Brenza");
    EXPECT_EQ (p.getTailLengthSeconds(), 2.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);

    // Program changes and renames are ignored: after setting program 3 and renaming program 0, the
    // current program is still 0.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "Renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);

    // Out-of-range indexes -1 and 7 must also return an empty name, not fail.
    for (int index : { -1, 0, 1, 7 })
        EXPECT_TRUE (p.getProgramName (index).isEmpty()) << index;

    // The tail is still 2 s after preparing at 48 kHz with 512-sample blocks, so it does not
    // depend on rate or block size.
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getTailLengthSeconds(), 2.0);
}

TEST (ProcessorShell, BusesAreStereoInputAndOutput)
{
    TaloqAudioProcessor p;

    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (p.getBus (false, 0)->isEnabled());
}

TEST (ProcessorShell, OnlyStereoInAndOutIsAccepted)
{
    TaloqAudioProcessor p;
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    const auto surround = juce::AudioChannelSet::create5point1();

    struct Case
    {
        const char* name;
        Layout layout;
        bool accepted;
    };

    // Only exact stereo on both sides passes. Two discrete channels have the same count but a
    // different channel set and are refused, so the check compares sets, not counts.
    const Case cases[] = {
        { "stereo in, stereo out", makeLayout (stereo, stereo), true },
        { "mono in, stereo out", makeLayout (mono, stereo), false },
        { "stereo in, mono out", makeLayout (stereo, mono), false },
        { "disabled input", makeLayout (juce::AudioChannelSet::disabled(), stereo), false },
        { "5.1 in and out", makeLayout (surround, surround), false },
        { "discrete 2 in and out",
          makeLayout (juce::AudioChannelSet::discreteChannels (2), juce::AudioChannelSet::discreteChannels (2)),
          false },
        { "no buses at all", Layout {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (p.checkBusesLayoutSupported (c.layout), c.accepted);
    }

    // A refused proposal leaves the processor stereo.
    EXPECT_FALSE (p.setBusesLayout (makeLayout (mono, mono)));
    // Still two channels each way after the refused mono layout.
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorShell, FreshProcessorPublishesFloors)
{
    TaloqAudioProcessor p;

    for (int band = 0; band < 3; ++band)
    {
        // Before any audio, levels and means sit at the -70 dB floor and crest is 0 dB.
        EXPECT_EQ (p.inputBandLevelDb[band].load(), -70.0f);
        EXPECT_EQ (p.inputBandCrestDb[band].load(), 0.0f);
        EXPECT_EQ (p.inputBandMeanDb[band].load(), -70.0f);
    }

    for (auto* lufs : { &p.inputShortTermLufs, &p.outputMomentaryLufs, &p.outputShortTermLufs,
                        &p.outputIntegratedLufs, &p.monoShortTermLufs, &p.shortTermMaxLufs })
        EXPECT_EQ (lufs->load(), -70.0f);

    // The true-peak floor is -100 dB, lower than the -70 floor of the loudness readings.
    EXPECT_EQ (p.truePeakMaxDb.load(), -100.0f);
    EXPECT_EQ (p.overCount.load(), 0);

    for (auto& reduction : p.stageReductionPeakDb)
        EXPECT_EQ (reduction.load(), 0.0f);

    EXPECT_EQ (p.matchState.load(), 0);
    EXPECT_FALSE (p.matchActive.load());
    EXPECT_EQ (p.matchCommand.load(), 0);
    EXPECT_EQ (p.matchTrimDb.load(), 0.0f);
    EXPECT_FALSE (p.deltaListen.load());
    EXPECT_FALSE (p.showMonitoringView.load());
    EXPECT_EQ (p.meterResetRequests.load(), 0u);
    EXPECT_EQ (p.meterResetsTaken.load(), 0u);
    // Before prepareToPlay the block size is 1 and no buffers or rings are allocated. The match
    // countdown starts at a full 64-sample hop.
    EXPECT_EQ (p.maximumBlockSize, 1);
    EXPECT_EQ (p.matchHopSamples, 64);
    EXPECT_EQ (p.matchHopCountdown, 64);
    EXPECT_EQ (p.dryBuffer.getNumChannels(), 0);
    EXPECT_EQ (p.deltaBuffer.getNumChannels(), 0);
    EXPECT_TRUE (p.monoScratch.empty());
    EXPECT_TRUE (p.dryDelayRing[0].empty());
    EXPECT_TRUE (p.deltaDelayRing[1].empty());
}

TEST (ProcessorShell, FactoryCreatesTheProcessor)
{
    // createPluginFilter hands back an owning raw pointer, which the unique_ptr deletes at the end
    // of the test.
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());

    ASSERT_NE (p, nullptr);
    EXPECT_NE (dynamic_cast<TaloqAudioProcessor*> (p.get()), nullptr);
    EXPECT_EQ (p->getName(), "Taloq Brenza");
}

TEST (ProcessorShell, DestroyingAnUnpreparedProcessorIsSafe)
{
    for (int i = 0; i < 3; ++i)
    {
        auto p = std::make_unique<TaloqAudioProcessor>();
        // The first call is the processor's own reset, made before any prepareToPlay. The second
        // is unique_ptr::reset, which destroys the processor. The loop does this three times.
        p->reset();
        p.reset();
    }
    SUCCEED();
}

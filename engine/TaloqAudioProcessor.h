#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/BassHarmonics.h"
#include "engine/ClarityNets.h"
#include "engine/DensityCompressor.h"
#include "engine/GlueCompressor.h"
#include "engine/InputHealthAnalyser.h"
#include "engine/InputSanitiser.h"
#include "engine/LoudStage.h"
#include "engine/LoudnessMeter.h"
#include "engine/Parameters.h"
#include "engine/ToneStage.h"
#include "engine/TruePeakDetector.h"
#include "engine/TruePeakLimiter.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Mailbox values the editor and the state loader send to the audio thread's level match.
enum class MatchCommand : int
{
    none = 0,
    start = 1,
    stop = -1,
    restoreStored = 2
};

// What the level match is doing, published for the control panel.
enum class MatchState : int
{
    off = 0,
    tracking = 1,
    waiting = 2
};

// Indices of `stageReductionPeakDb`.
enum StageReductionIndex : int
{
    clarityNetsStage = 0,
    glueStage = 1,
    denseLiftStage = 2,
    lowClipStage = 3,
    highClipStage = 4,
    limiterStage = 5,
    numReductionStages = 6
};

class TaloqAudioProcessor : public juce::AudioProcessor
{
public:
    TaloqAudioProcessor();
    ~TaloqAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // ---- the parameter tree -------------------------------------------------------------------
    juce::AudioProcessorValueTreeState parameters;

    // ---- published measurements (written by the audio thread, read by the editor) -------------
    std::atomic<float> inputBandLevelDb[3];
    std::atomic<float> inputBandCrestDb[3];
    std::atomic<float> inputBandMeanDb[3];
    std::atomic<float> inputShortTermLufs { -70.0f };
    std::atomic<float> outputMomentaryLufs { -70.0f };
    std::atomic<float> outputShortTermLufs { -70.0f };
    std::atomic<float> outputIntegratedLufs { -70.0f };
    std::atomic<float> monoShortTermLufs { -70.0f };
    std::atomic<float> shortTermMaxLufs { -70.0f };
    std::atomic<float> truePeakMaxDb { -100.0f };
    std::atomic<int> overCount { 0 };
    std::atomic<float> stageReductionPeakDb[numReductionStages];

    // ---- raw parameter values, cached once at construction ------------------------------------
    std::atomic<float>* loudnessParam = nullptr;
    std::atomic<float>* postClipGainParam = nullptr;
    std::atomic<float>* softCoreParam = nullptr;
    std::atomic<float>* ceilingParam = nullptr;
    std::atomic<float>* smileParam = nullptr;
    std::atomic<float>* spaceParam = nullptr;
    std::atomic<float>* compressionParam = nullptr;
    std::atomic<float>* punchParam = nullptr;
    std::atomic<float>* ceilingModeParam = nullptr;
    std::atomic<float>* outputModeParam = nullptr;
    std::atomic<float>* focusParam = nullptr;
    std::atomic<float>* clarityParam = nullptr;

    // ---- DSP blocks, in construction order ----------------------------------------------------
    InputHealthAnalyser inputHealthAnalyser;
    InputSanitiser inputSanitiser;
    ToneStage toneStage; // holds the WIDE width bands
    GlueCompressor glueCompressor;
    DensityCompressor densityCompressor;
    ClarityNets clarityNets;
    BassHarmonics bassHarmonics;
    LoudStage loudStage;
    TruePeakLimiter truePeakLimiter;
    TruePeakDetector outputTruePeakDetector;
    LoudnessMeter inputMeter;
    LoudnessMeter preTrimOutputMeter;
    LoudnessMeter outputMeter;
    LoudnessMeter monoMeter;

    // ---- block frame, metering and level match state ------------------------------------------
    std::vector<float> monoScratch;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGainSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> matchGainSmoother;

    std::atomic<float> matchTrimDb { 0.0f };
    std::atomic<int> matchState { static_cast<int> (MatchState::off) };
    std::atomic<bool> matchActive { false };
    std::atomic<int> matchCommand { static_cast<int> (MatchCommand::none) };
    std::atomic<float> restoredMatchTrimDb { 0.0f };
    std::atomic<bool> restoredMatchActive { false };

    std::atomic<bool> deltaListen { false };
    std::atomic<bool> showMonitoringView { false };

    // The user's meter resets: the editor counts each click into `meterResetRequests`; the audio
    // thread takes them at the top of its next block and, once that block has published what the
    // reset left, writes the count it took into `meterResetsTaken`. Until the two agree the
    // engine's published loudness and maxima still predate the click, so the editor shows them
    // cleared itself, however long no audio runs.
    std::atomic<std::uint32_t> meterResetRequests { 0 };
    std::atomic<std::uint32_t> meterResetsTaken { 0 };

    // Message thread: true while a reset has been asked for that the published values do not
    // show yet.
    bool isMeterResetPending() const noexcept { return meterResetRequests.load() != meterResetsTaken.load(); }

    float currentMatchTrimDb = 0.0f;
    bool matchGainEngaged = false;

    // Samples the input sanitiser had to repair are no programme material: what learns the
    // programme's level leaves them out, while the audio path runs on them. One entry per sample
    // of the current block or piece: the kinds of repair the sanitiser made there, 0 for none
    // (valid only while the block's repair count is above 0).
    std::vector<std::uint8_t> repairedSamples;

    // The repaired samples plus the time the tone stage's equalisers take to ring out after a
    // clamped one: the samples whose energy WIDE and the CLARITY nets, which come after the
    // equalisers, do not learn.
    std::vector<std::uint8_t> unsettledSamples;
    int repairSettleSamples = 1; // 20 ms, from prepareToPlay
    int repairSettleLeft = 0;    // samples of settling still to flag

    // The output carries what the chain made of a clamped sample (limited to the ceiling), a burst
    // the input meter never heard; the level match holds its trim while that is in the output
    // meter's short-term window.
    std::int64_t matchRepairHoldSamples = 0; // latency + 3.5 s, from prepareToPlay
    std::int64_t matchRepairHoldLeft = 0;

    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> dryDelayRing[2];
    int dryDelayMask = 0;
    int dryDelayWriteIndex = 0;

    int matchHopCountdown = 64;
    std::int64_t matchSilenceSamples = 0;
    bool matchSnapPending = false;
    int matchHopSamples = 64;

    juce::AudioBuffer<float> deltaBuffer;
    std::vector<float> deltaDelayRing[2];
    int deltaDelayMask = 0;
    int deltaDelayWriteIndex = 0;

    // LOUD's dry path as it came, before the guard pass: during an enable fade the limiter's
    // output is part unfiltered input, so the delta path needs that version delayed as well
    // (same ring length, mask and write index as deltaDelayRing).
    juce::AudioBuffer<float> deltaDryBuffer;
    std::vector<float> deltaDryDelayRing[2];

    bool overInProgress = false;
    int maximumBlockSize = 1;

    // ---- message thread: MATCH LEVEL switched on or off -----------------------------------------
    void startLevelMatch();
    void stopLevelMatch();

    // Drive in dB: loudness + legacy drive in Client mode, 0 dB in Pre-master.
    float getOutputGainDb() const;

    // True while `outputMode` reads "Client" (a non-finite value counts as "Pre-master").
    bool isClientMode() const;

private:
    void cacheParameterPointers();

    // Lifecycle helpers.
    void setLoudAndLimiterSettings (float ceilingValue, float punchValue, bool client);
    void settleLevelMatchForPrepare();

    // Block frame helpers.
    // Flags the unsettled samples of the block (null when there are none) and arms the level
    // match's hold at a clamped repair.
    const std::uint8_t* flagUnsettledSamples (const std::uint8_t* repaired, int numSamples);
    void copyDryInput (const juce::AudioBuffer<float>& buffer, const std::uint8_t* repaired);
    void processChain (juce::AudioBuffer<float>& buffer, const std::uint8_t* repaired, const std::uint8_t* unsettled);

    // Level match (audio thread).
    void takeMatchCommand();
    void updateMatch (int hop);
    void checkMatchEngaged();

    // Metering after the limiter (audio thread).
    void formDeltaSignal (const juce::AudioBuffer<float>& buffer);
    void publishStageReductions();
    void meterInHopPieces (juce::AudioBuffer<float>& buffer);
    void publishLoudness();
    void measureOutputTruePeak (const juce::AudioBuffer<float>& buffer);
    void measureMonoSum (const float* left, const float* right, int numSamples);
    void resetMeterMaxima();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaloqAudioProcessor)
};

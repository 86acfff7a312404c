#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// Stereo 2x/4x/8x/16x oversampling through a cascade of half-band equiripple FIR stages: the
// framework's juce::dsp::Oversampling<float> with filterHalfBandFIREquiripple, maximum quality off
// and integer latency on, computed the same way sample for sample (the same designs, the same
// products and the same order of additions for every output, so the results are bit-identical),
// but without its per-sample shifting of the filter state: each stage keeps its history in a
// linear buffer that is moved once per block, and computes four outputs at a time.
//
// All memory is allocated by prepare; up and down never allocate.
struct HalfBandOversampler
{
    static constexpr int numChannels = 2;

    // Designs `numStages` (1..4) stages for blocks of at most `maximumBlockSize` host samples and
    // clears every state.
    void prepare (int numStages, int maximumBlockSize);

    // Clears the filter histories, the stage buffers and the fractional delay.
    void reset() noexcept;

    bool isPrepared() const noexcept { return ! stages.empty(); }
    int getOversamplingFactor() const noexcept { return factor; }

    // Latency in host samples, as the framework reports it: the stages' delay plus the
    // fractional delay that rounds it to a whole number of samples.
    float getLatencyInSamples() const noexcept { return latency; }

    // Upsamples `numSamples` (at most the prepared maximum) of both channels; the
    // numSamples x factor oversampled samples of channel c are then at getOversampled (c) and
    // may be changed in place before processSamplesDown.
    void processSamplesUp (const float* const* input, int numSamples) noexcept;
    float* getOversampled (int channel) noexcept;

    // Downsamples the oversampled samples back into `numSamples` samples of both channels.
    void processSamplesDown (float* const* output, int numSamples) noexcept;

    // One half-band FIR: `taps` are the design's even-indexed coefficients (the only non-zero
    // ones off centre) in the order the framework adds them, `centre` the middle coefficient.
    struct HalfBand
    {
        std::vector<float> taps;
        float centre = 0.0f;
        int history = 0; // past input samples each output reaches back to
    };

    struct ChannelState
    {
        std::vector<float> upHistory;    // 2 x input, `history` past samples then the block
        std::vector<float> downEven;     // even input samples, `history` past then the block
        std::vector<float> downOdd;      // odd input samples, delayed through the centre tap
        std::vector<float> buffer;       // this stage's oversampled samples (2 x its input)
    };

    struct Stage
    {
        HalfBand up, down;
        int oddDelay = 0; // samples by which the down-sampler's odd branch lags
        int maxInput = 0;
        ChannelState channels[numChannels];
    };

    static HalfBand design (float transitionWidth, float stopbandDb);
    static void upsample (const HalfBand& filter, ChannelState& state, const float* input, int numSamples) noexcept;
    static void downsample (const HalfBand& filter, int oddDelay, ChannelState& state, const float* input,
                            float* output, int numSamples) noexcept;

    std::vector<Stage> stages;
    int factor = 1;
    float latency = 0.0f;
    float fractionalDelay = 0.0f;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran> delay { 8 };
};

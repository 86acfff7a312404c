#pragma once

// Inter-sample peak estimate of a stereo signal, one frame at a time: the last 64 samples of
// each channel are interpolated with 64-tap windowed-sinc filters at fractions of a sample
// between the two samples in the middle of the history (eighths below 88.2 kHz, quarters at and
// above), and the largest magnitude among the two real samples and the interpolated points of
// both channels is returned. The result refers to the instant 31 to 32 frames before the frame
// just pushed.
struct TruePeakDetector
{
    static constexpr int historyLength = 64;
    static constexpr int numPhases = 7;
    static constexpr int laneCount = 8; // phases padded to two four-wide vectors

    // Tap k of phase p (fraction (p + 1) / 8) is stored at taps[k][p]: the history sample k
    // multiplies one contiguous row, so the phases of one tap are computed side by side.
    alignas (32) float taps[historyLength][laneCount] = {};

    // Each channel's ring is stored twice (at i and i + 64) so that the 64 most recent samples
    // are always contiguous.
    alignas (32) float historyLeft[2 * historyLength] = {};
    alignas (32) float historyRight[2 * historyLength] = {};

    int writeIndex = 0;
    int phaseStep = 1;
    float lastSamplePeak = 0.0f;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Pushes one frame; returns the largest sample or interpolated magnitude (linear).
    float measure (float left, float right) noexcept;

    // Tap k of phase p, for inspection.
    float tap (int phase, int k) const noexcept { return taps[k][phase]; }
};

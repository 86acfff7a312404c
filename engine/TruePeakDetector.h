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

    // A reading concerns the two frames in the middle of the history: the older one lies this
    // many frames before the frame just pushed, the newer one a frame later.
    static constexpr int readingDelay = historyLength / 2;
    static constexpr int numPhases = 7;
    static constexpr int laneCount = 16; // four four-wide vectors per tap

    // Where the taps of phase p (fraction (p + 1) / 8) sit inside a tap row of 16 lanes: four
    // four-wide vectors, each holding two phases for the left channel (lanes 0, 1) and the same
    // two phases again for the right (lanes 2, 3), matching a history vector {l, l, r, r}. The
    // quarter phases 1, 3, 5 fill the first two vectors (with one zero pair as padding) so that
    // at high rates, where only quarters are needed, half of each row is read and computed; the
    // odd eighths 0, 2, 4, 6 fill the last two.
    static constexpr int laneOfPhase (int phase) noexcept
    {
        constexpr int lanes[numPhases] = { 8, 0, 9, 1, 12, 4, 13 };
        return lanes[phase];
    }

    // Tap k of every phase of both channels lies in one contiguous row, taps[k]: the history
    // frame k multiplies the whole row, and all phases are accumulated side by side without any
    // horizontal sum. A left lane's tap is repeated two lanes further on for the right channel.
    alignas (32) float taps[historyLength][laneCount] = {};

    // Each channel's ring is stored twice (at i and i + 64) so that the 64 most recent samples
    // are always contiguous.
    alignas (32) float historyLeft[2 * historyLength] = {};
    alignas (32) float historyRight[2 * historyLength] = {};

    int writeIndex = 0;
    int phaseStep = 1;
    float lastSamplePeak = 0.0f;

    // The same doubled ring of frames, each stored as the vector {l, l, r, r} that multiplies a
    // four-wide group of taps.
    alignas (32) float historyPairs[2 * historyLength][4] = {};

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Pushes one frame; returns the largest sample or interpolated magnitude (linear).
    float measure (float left, float right) noexcept;

    // Tap k of phase p, for inspection.
    float tap (int phase, int k) const noexcept { return taps[k][laneOfPhase (phase)]; }
};

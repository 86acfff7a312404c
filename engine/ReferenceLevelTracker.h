#pragma once

#include <cstdint>

// Slow estimate of a programme's long-term mean-square level, the reference that the GLUE and
// DENSE thresholds ride on. It first averages the 16-sample block means of the opening 1.5 s of
// signal (so a steady programme lands on its own level at once), then follows a 0.4 s smoothed
// level with a 3 s rise and a 12 s fall, once per 16 samples. Silence and passages more than
// 20 dB below the reference leave it alone, so a fade-out or a quiet intro never drags the
// threshold down.
//
// The owning stage reads `reference` directly and clears the running fields in its own reset;
// the tracker has no reset of its own.
struct ReferenceLevelTracker
{
    // Samples per tracking block: the warm-up average and the tracking update run at this pace.
    static constexpr int blockLength = 16;

    float levelCoeff = 0.0f; // 0.4 s smoothing of the mean square at the audio rate
    float upCoeff = 0.0f;    // 3 s rise, applied once per block
    float downCoeff = 0.0f;  // 12 s fall, applied once per block
    float level = 0.0f;      // smoothed mean square
    float reference = 0.0f;  // the reference, a mean square (not dB)
    float blockSum = 0.0f;   // sum of the current block's mean squares
    double warmupSum = 0.0;  // sum of the block means averaged during warm-up
    std::int32_t warmupBlocks = 1; // blocks averaged before tracking starts (1.5 s)
    std::int32_t fadeBlocks = 1;   // blocks over which fadeIn() rises to 1 (0.4 s)
    std::int32_t blockCount = 0;   // warm-up blocks averaged so far, stops at warmupBlocks
    std::int32_t sampleCount = 0;  // samples in the current block
    bool started = false;          // a block with signal has been seen

    // Designs for `sampleRate` (48000 Hz when it is not finite or below 8000 Hz) and clears the
    // running fields.
    void prepare (double sampleRate) noexcept;

    // Forgets the programme: level, reference, warm-up and block sums. Coefficients and lengths
    // stay. The stages that own a tracker call this from their own reset.
    void clearRunningState() noexcept;

    // Feeds one sample's mean square. Inline: it runs once per sample inside the stages' loops.
    inline void push (float ms) noexcept
    {
        level += (ms - level) * levelCoeff;
        blockSum += ms;

        if (++sampleCount < blockLength)
            return;

        sampleCount = 0;
        const float blockMean = blockSum * 0.0625f;
        blockSum = 0.0f;

        // -70 dB: below this the smoothed level is treated as silence and nothing moves.
        if (! (level > 1.0e-7f))
            return;

        if (! started)
        {
            started = true;
            blockCount = 0;
            warmupSum = 0.0;
        }

        if (blockCount < warmupBlocks)
        {
            warmupSum += static_cast<double> (blockMean);
            ++blockCount;
            reference = static_cast<float> (warmupSum / blockCount);
        }
        else if (level >= 0.01f * reference) // hold while more than 20 dB below the reference
        {
            reference += (level - reference) * (level > reference ? upCoeff : downCoeff);
        }
    }

    // 0 before the first block with signal, then rising linearly to 1 over fadeBlocks blocks.
    inline float fadeIn() const noexcept
    {
        if (! started)
            return 0.0f;

        const float f = static_cast<float> (blockCount) / static_cast<float> (fadeBlocks > 1 ? fadeBlocks : 1);
        return f < 1.0f ? f : 1.0f;
    }
};

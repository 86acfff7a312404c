/*
 * Streams level-stepped sine segments into caller buffers across repeated render calls. The
 * constructor turns durations into cumulative end-sample boundaries and dB levels into linear
 * amplitudes. render resumes from the stored sample position and segment index.
 */
#include "support/ToneSequence.h"

#include <algorithm>
#include <cmath>

namespace signals
{
ToneSequence::ToneSequence (std::vector<ToneSegment> s, double sampleRate, double frequencyHz)
    : segments (std::move (s)), rate (sampleRate), step (6.283185307179586476925286766559 * frequencyHz / sampleRate)
{
    double elapsed = 0.0;

    for (const auto& seg : segments)
    {
        elapsed += seg.seconds;
        // The running total is rounded, not each length. At 48000 Hz, three segments of 1/3 s end
        // at 16000, 32000 and 48000.
        boundaries.push_back (std::llround (elapsed * rate));
        amplitudes.push_back (std::pow (10.0, seg.levelDbfs / 20.0));
    }
}

int ToneSequence::render (float* left, float* right, int maxSamples)
{
    int written = 0;

    while (written < maxSamples && segment < boundaries.size())
    {
        // A boundary already reached, including that of a zero-length segment, advances the
        // segment without writing.
        if (next >= boundaries[segment])
        {
            ++segment;
            continue;
        }

        const auto count = (int) std::min<std::int64_t> (maxSamples - written, boundaries[segment] - next);

        for (int i = 0; i < count; ++i)
        {
            // Phase comes from the absolute sample index, so it carries on across segments and
            // calls.
            const auto x = (float) (amplitudes[segment] * std::sin (step * (double) (next + i)));
            left[written + i] = x;
            right[written + i] = x;
        }

        written += count;
        next += count;
    }

    return written;
}
} // namespace signals

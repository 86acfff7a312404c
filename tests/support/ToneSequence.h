#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace signals
{
// One stretch of a tone sequence: its length and its per-channel peak level.
struct ToneSegment
{
    double seconds;
    double levelDbfs;
};

// Streams a sequence of stereo sine segments with a continuous phase, the way loudness test
// programmes are built (a 1 kHz tone, in phase on both channels, changing level), without
// holding the whole programme in memory. Segment boundaries fall on the sample nearest to the
// accumulated time, so long sequences do not drift.
class ToneSequence
{
public:
    ToneSequence (std::vector<ToneSegment> segments, double sampleRate, double frequencyHz = 1000.0);

    std::int64_t totalSamples() const { return boundaries.empty() ? 0 : boundaries.back(); }
    std::int64_t position() const { return next; }

    // Renders up to maxSamples further frames into left and right; returns how many it wrote.
    int render (float* left, float* right, int maxSamples);

private:
    std::vector<ToneSegment> segments;
    std::vector<std::int64_t> boundaries; // end sample of each segment
    std::vector<double> amplitudes;
    double rate, step;
    std::int64_t next = 0;
    size_t segment = 0;
};
} // namespace signals

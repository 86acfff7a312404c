/*
 * Wraps one two-channel libebur128 state, held as an opaque pointer: the constructor turns the
 * class's mode bits into the library's, add interleaves the channels and feeds them, and the
 * readers query the state, so samples must be added before a reading means anything.
 */
#include "support/Ebur128Reference.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace
{
ebur128_state* st (void* p) { return static_cast<ebur128_state*> (p); }
}

Ebur128Reference::Ebur128Reference (double sampleRate, int modes)
{
    int mode = 0;
    if (modes & modeMomentary) mode |= EBUR128_MODE_M;
    if (modes & modeShortTerm) mode |= EBUR128_MODE_S;
    if (modes & modeIntegrated) mode |= EBUR128_MODE_I;
    if (modes & modeTruePeak) mode |= EBUR128_MODE_TRUE_PEAK;

    // The rate is rounded to a whole number for the library, so 44100.0 becomes 44100.
    state = ebur128_init (2, (unsigned long) std::lround (sampleRate), mode);

    if (state == nullptr)
        throw std::runtime_error ("libebur128 could not be initialised");
}

Ebur128Reference::~Ebur128Reference()
{
    auto* s = st (state);
    // The library takes the address of the pointer, so it is handed a local copy.
    ebur128_destroy (&s);
}

void Ebur128Reference::add (const float* left, const float* right, int numSamples)
{
    // The library takes interleaved frames (left, right, left, ...), so each call builds a fresh
    // buffer of twice numSamples.
    std::vector<float> interleaved ((size_t) numSamples * 2);

    for (int i = 0; i < numSamples; ++i)
    {
        interleaved[(size_t) (2 * i)] = left[i];
        interleaved[(size_t) (2 * i + 1)] = right[i];
    }

    ebur128_add_frames_float (st (state), interleaved.data(), (size_t) numSamples);
}

double Ebur128Reference::momentaryLufs() const
{
    // If the query fails, the reading stays at minus infinity.
    double out = -HUGE_VAL;
    ebur128_loudness_momentary (st (state), &out);
    return out;
}

double Ebur128Reference::shortTermLufs() const
{
    double out = -HUGE_VAL;
    ebur128_loudness_shortterm (st (state), &out);
    return out;
}

double Ebur128Reference::integratedLufs() const
{
    double out = -HUGE_VAL;
    ebur128_loudness_global (st (state), &out);
    return out;
}

double Ebur128Reference::truePeak() const
{
    double peak = 0.0;

    for (unsigned int channel = 0; channel < 2; ++channel)
    {
        double p = 0.0;
        // A channel whose query fails adds nothing, so the result is 0 when no channel can be
        // read.
        if (ebur128_true_peak (st (state), channel, &p) == EBUR128_SUCCESS)
            peak = std::max (peak, p);
    }

    return peak;
}

double Ebur128Reference::truePeakDb() const
{
    // Floored at 1e-12, so silence reads -240 dB rather than minus infinity.
    return 20.0 * std::log10 (std::max (truePeak(), 1.0e-12));
}

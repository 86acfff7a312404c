#pragma once

#include "support/Signals.h"

#include <vector>

// Mixes of steady sines and what band-splitting analysis sees of them: the band energies of a
// mix predicted from the Butterworth prototypes, the amplitude that sets a given balance between
// two bands, and the gain a processor applied to one component.
namespace tonemix
{
struct Tone
{
    double frequencyHz;
    double amplitude;
};

// The sum of the tones (sines starting at phase 0), identical on both channels (pure mid).
signals::Stereo tones (double sampleRate, int numSamples, const std::vector<Tone>& list);

// Mean square of the mix after a 4th-order Butterworth high-pass at `lowHz` and low-pass at
// `highHz` (cross terms between tones average out).
double bandEnergy (const std::vector<Tone>& list, double lowHz, double highHz, double sampleRate);

// Amplitude of a tone at `frequencyHz` that, added to `others`, puts the energy of the band
// [bandLo, bandHi] `ratioDb` above that of the band [refLo, refHi].
double amplitudeForRatio (double frequencyHz, const std::vector<Tone>& others, double bandLo, double bandHi,
                          double refLo, double refHi, double ratioDb, double sampleRate);

// Gain in dB from `in` to `out` of the component at `frequencyHz`, over samples [start, start + count).
double componentGainDb (const std::vector<float>& in, const std::vector<float>& out, double frequencyHz,
                        double sampleRate, int start, int count);

// The same over the last `seconds` of the signals.
double componentGainDb (const std::vector<float>& in, const std::vector<float>& out, double frequencyHz,
                        double sampleRate, double seconds);
} // namespace tonemix

#pragma once

#include <memory>

// An independent loudness and true-peak meter (libebur128), used by the tests as a reference
// against which the engine's own meters and limiters are checked.
class Ebur128Reference
{
public:
    enum Modes : int
    {
        modeMomentary = 1,
        modeShortTerm = 2,
        modeIntegrated = 4,
        modeTruePeak = 8,
        modeAll = modeMomentary | modeShortTerm | modeIntegrated | modeTruePeak
    };

    Ebur128Reference (double sampleRate, int modes = modeAll);
    ~Ebur128Reference();

    Ebur128Reference (const Ebur128Reference&) = delete;
    Ebur128Reference& operator= (const Ebur128Reference&) = delete;

    // Feeds a stereo run of samples.
    void add (const float* left, const float* right, int numSamples);

    // Loudness in LUFS (minus infinity for silence, as the library reports it).
    double momentaryLufs() const;
    double shortTermLufs() const;
    double integratedLufs() const;

    // Largest true peak of either channel so far, linear, and in dBTP.
    double truePeak() const;
    double truePeakDb() const;

private:
    void* state = nullptr; // the library's ebur128_state
};

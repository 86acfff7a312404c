/*
 * Builds steady multi-tone mixes, predicts what 4th-order Butterworth band analysis measures of
 * them, and reads a processor's gain on one component. bandEnergy supplies the predictions that
 * amplitudeForRatio solves against. componentGainDb compares the component amplitudes measured in
 * input and output.
 */
#include "support/ToneMix.h"

#include "support/FilterResponse.h"
#include "support/Measures.h"

#include <cmath>

namespace tonemix
{
signals::Stereo tones (double sampleRate, int numSamples, const std::vector<Tone>& list)
{
    constexpr double pi = 3.141592653589793238462643383279502884;
    signals::Stereo s;
    s.resize (numSamples);

    for (int n = 0; n < numSamples; ++n)
    {
        double x = 0.0;
        for (const auto& t : list)
            x += t.amplitude * std::sin (2.0 * pi * t.frequencyHz * n / sampleRate);

        s.left[(size_t) n] = s.right[(size_t) n] = (float) x;
    }

    return s;
}

double bandEnergy (const std::vector<Tone>& list, double lowHz, double highHz, double sampleRate)
{
    double e = 0.0;
    for (const auto& t : list)
        e += 0.5 * t.amplitude * t.amplitude
             * response::butterworthBandPowerGain (t.frequencyHz, lowHz, highHz, sampleRate);
    return e;
}

double amplitudeForRatio (double frequencyHz, const std::vector<Tone>& others, double bandLo, double bandHi,
                          double refLo, double refHi, double ratioDb, double sampleRate)
{
    const double r = std::pow (10.0, ratioDb / 10.0);
    const double bandGain = response::butterworthBandPowerGain (frequencyHz, bandLo, bandHi, sampleRate);
    const double refGain = response::butterworthBandPowerGain (frequencyHz, refLo, refHi, sampleRate);
    // With the new tone's mean square a²/2, the target is a²/2·bandGain + Eband = r·(a²/2·refGain
    // + Eref), so a² = 2(r·Eref − Eband)/(bandGain − r·refGain). For example, ratioDb 3 gives r ≈
    // 1.995.
    const double needed = r * bandEnergy (others, refLo, refHi, sampleRate) - bandEnergy (others, bandLo, bandHi, sampleRate);
    return std::sqrt (2.0 * needed / (bandGain - r * refGain));
}

double componentGainDb (const std::vector<float>& in, const std::vector<float>& out, double frequencyHz,
                        double sampleRate, int start, int count)
{
    const auto a = measures::component (in.data() + start, count, frequencyHz, sampleRate);
    const auto b = measures::component (out.data() + start, count, frequencyHz, sampleRate);
    return measures::gainToDb (b.amplitude / a.amplitude);
}

double componentGainDb (const std::vector<float>& in, const std::vector<float>& out, double frequencyHz,
                        double sampleRate, double seconds)
{
    const int count = (int) (seconds * sampleRate);
    // The window ends at the last sample. At 48000 Hz and 0.5 s, count is 24000 and the window
    // starts 24000 samples before the end.
    return componentGainDb (in, out, frequencyHz, sampleRate, (int) in.size() - count, count);
}
} // namespace tonemix

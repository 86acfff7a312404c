#pragma once

// 4th-order Butterworth low-pass for control signals (envelopes, demodulated harmonics): two
// trapezoidal (zero-delay-feedback) state-variable low-pass sections in series. The trapezoidal
// form stays well behaved when the cutoff is modulated or sits close to the update rate, and its
// response is that of the bilinear transform with pre-warping.
struct ControlLowPass
{
    // One state-variable low-pass section; k is the damping (1 / Q).
    struct Section
    {
        double a1 = 0.0, a2 = 0.0, a3 = 0.0;
        double s1 = 0.0, s2 = 0.0;

        // g = tan(pi fc / rate).
        void setCoefficients (double g, double k) noexcept;
        void clearState() noexcept { s1 = s2 = 0.0; }

        inline double process (double in) noexcept
        {
            const double d = in - s2;
            const double bp = a1 * s1 + a2 * d;
            const double lp = s2 + a2 * s1 + a3 * d;
            s1 = 2.0 * bp - s1;
            s2 = 2.0 * lp - s2;
            return lp;
        }
    };

    // Dampings of the two pole pairs of a 4th-order Butterworth: 2 cos(pi/8) and 2 cos(3 pi/8).
    static constexpr double damping1 = 1.8477590650225735;
    static constexpr double damping2 = 0.7653668647301796;

    Section section1;
    Section section2;

    // Coefficients only; the state is kept.
    void setCutoff (double cutoffHz, double rate) noexcept;
    void reset() noexcept;

    inline double process (double x) noexcept { return section2.process (section1.process (x)); }
};

#pragma once

#include "support/Signals.h"

namespace host
{
// A stereo stand-in for a finished mix to play through the plug-in while its window is open: pink
// noise, a kick-like low thump twice a second, bright transients and a sustained low chord that
// differs a little between the channels. Its sample peak is `peakDbfs`, loud enough that the LOUD
// section's clippers and the limiter work once LOUD is raised. `seconds` is rounded to whole
// seconds (at least one), so that the kicks and the chord loop without a jump when played round.
// Against the mix's own loudness its low band lies about 1 dB above its input-health zone (the
// panel reads TOO LOUD) while the mid and high bands sit inside theirs (PERFECT): the pictures
// show the panel judging, not only measuring.
signals::Stereo demoMix (double sampleRate, double seconds, double peakDbfs = -3.0);
} // namespace host

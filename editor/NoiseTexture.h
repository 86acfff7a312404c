#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>

// A film grain over a rendered backdrop, in place on its premultiplied pixels: about half the
// pixels brighten by up to `lighten`, the others darken by up to `darken`, and a fraction
// `speckleProbability` become bright specks of up to `speckleStrength`. Alpha never changes and
// fully transparent pixels stay untouched. The grain is fixed by `seed`.
void applyNoiseTexture (juce::Image& image, std::uint32_t seed, float lighten, float darken, float speckleProbability,
                        float speckleStrength);

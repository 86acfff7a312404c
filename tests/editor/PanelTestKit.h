#pragma once

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <limits>

// What the control-panel tests share: mouse events delivered straight to a component, offscreen
// rendering, and the check that a text shows only numbers and the panel's own words.
namespace panels
{
inline constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
inline constexpr float infinity = std::numeric_limits<float>::infinity();
inline constexpr float largest = std::numeric_limits<float>::max();

// A mouse event on `component` at `position` (its own coordinates), pressed at `downPosition`.
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                                 juce::Point<float> downPosition,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                 int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now, clicks,
                             position != downPosition);
}

inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position)
{
    return mouseAt (component, position, position);
}

// The component with its children, rendered into an image of its size.
inline juce::Image render (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline int brightness (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); }

// True when the text holds no spelled-out non-number ("nan", "inf") other than the "-Inf" that
// stands for no loudness.
inline bool showsOnlyNumbers (const juce::String& text)
{
    const auto rest = text.replace ("-Inf", "").toLowerCase();
    return ! rest.contains ("nan") && ! rest.contains ("inf");
}
} // namespace panels

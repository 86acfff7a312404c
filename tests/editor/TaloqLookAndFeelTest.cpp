/*
 * Checks the look-and-feel's colour rules and drawing by calling its static colour helpers
 * directly and rendering buttons and rotary knobs into software images. Knob colours come from the
 * component name, and disabled components get a dim grey. Button text colours depend on the toggle
 * state and on hover. The rendering tests compare whole images with probe::sameImage or sample
 * single pixels.
 */
#include <gtest/gtest.h>

#include "editor/TaloqLookAndFeel.h"
#include "support/ImageProbe.h"

namespace
{

TEST (TaloqLookAndFeel, KnobColourFollowsTheComponentName)
{
    struct Case
    {
        const char* name;
        juce::uint32 argb;
    };

    // Matching ignores case and finds the name inside longer text, as outLoudness shows. The name
    // spacer reads green like the empty name, so holding space is not enough. The name clarity
    // loudness turns red, so loudness outranks clarity.
    const Case cases[] = {
        { "loudness", 0xffff7788 }, { "LOUDNESS", 0xffff7788 },  { "outLoudness", 0xffff7788 },
        { "ceiling", 0xff77ffbb },  { "Ceiling", 0xff77ffbb },   { "smile", 0xffeacb95 },
        { "space", 0xff77bbff },    { "spacer", 0xff77ffbb },    { "compression", 0xffc5a4ff },
        { "punch", 0xffffb366 },    { "focus", 0xff8fd6c8 },     { "clarity", 0xffff9cc2 },
        { "CLARITY", 0xffff9cc2 },  { "", 0xff77ffbb },          { "clarity loudness", 0xffff7788 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (TaloqLookAndFeel::knobColourFor (juce::String (c.name)).getARGB(), c.argb);
    }
}

TEST (TaloqLookAndFeel, DisabledKnobsTurnDimGreyWhateverTheirName)
{
    juce::Component parent;
    juce::Slider slider;
    slider.setName ("punch");
    parent.addAndMakeVisible (slider);

    EXPECT_EQ (TaloqLookAndFeel::knobColourFor (slider).getARGB(), 0xffffb366u);

    // Once disabled, the punch colour gives way to grey 9a9aab at alpha 89. Disabling only the
    // parent dims the knob too, since a component under a disabled parent counts as disabled.
    slider.setEnabled (false);
    EXPECT_EQ (TaloqLookAndFeel::knobColourFor (slider).getARGB(), juce::Colour (0xff9a9aab).withAlpha ((juce::uint8) 89).getARGB());

    slider.setEnabled (true);
    parent.setEnabled (false);
    EXPECT_EQ (TaloqLookAndFeel::knobColourFor (slider).getAlpha(), 89);
}

TEST (TaloqLookAndFeel, ButtonTextColours)
{
    juce::TextButton button;
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff77ffbb));

    // Off, the text is a fixed grey that brightens on hover; on, it follows textColourOnId, here
    // 77ffbb lightened to b3ffd9.
    EXPECT_EQ (TaloqLookAndFeel::buttonTextColourFor (button, false).getARGB(), 0xffa9a9bau);
    EXPECT_EQ (TaloqLookAndFeel::buttonTextColourFor (button, true).getARGB(), 0xffb7b7c5u);

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (TaloqLookAndFeel::buttonTextColourFor (button, false).getARGB(), 0xffb3ffd9u);
}

juce::Image renderButton (TaloqLookAndFeel& lookAndFeel, juce::TextButton& button, bool highlighted, bool down)
{
    // Draws the background and text straight onto a transparent image without the button's own
    // paint, so only the look-and-feel's output is compared.
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
    lookAndFeel.drawButtonText (g, button, highlighted, down);
    return image;
}

TEST (TaloqLookAndFeel, OnButtonsIgnoreHoverAndPressOffButtonsShowThem)
{
    TaloqLookAndFeel lookAndFeel;
    juce::TextButton button ("MATCH LEVEL");
    button.setSize (128, 30);
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff77bbff));

    button.setToggleState (true, juce::dontSendNotification);
    const auto onImage = renderButton (lookAndFeel, button, false, false);
    EXPECT_TRUE (probe::sameImage (onImage, renderButton (lookAndFeel, button, false, true)));

    button.setToggleState (false, juce::dontSendNotification);
    const auto offImage = renderButton (lookAndFeel, button, false, false);
    EXPECT_FALSE (probe::sameImage (offImage, renderButton (lookAndFeel, button, false, true)));
    EXPECT_FALSE (probe::sameImage (offImage, renderButton (lookAndFeel, button, true, false)));
    EXPECT_FALSE (probe::sameImage (offImage, onImage));

    // The lit body glows in the accent at the bottom.
    EXPECT_GT (onImage.getPixelAt (64, 26).getBlue(), offImage.getPixelAt (64, 26).getBlue() + 10);
}

TEST (TaloqLookAndFeel, RotaryKnobUsesTheSmallerSideAndFollowsThePosition)
{
    TaloqLookAndFeel lookAndFeel;
    juce::Slider slider;
    slider.setName ("space");
    // The arc runs from 1.2π to 2.8π radians, 1.6π in all. Position 0.5 lands on 2π, straight up.
    // Position 0.7 lands on 2.32π, 0.32π past the top towards the right, where the pixel at (85,
    // 15) is sampled.
    const float start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;

    auto knob = [&] (float position)
    {
        juce::Image image (juce::Image::ARGB, 120, 80, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, 120, 80, position, start, end, slider);
        return image;
    };

    // R = 40, ring radius 35.2: nothing beyond the ring's glow at the left and right; the body is
    // centred on (60, 40).
    const auto atStart = knob (0.0f);
    EXPECT_EQ (atStart.getPixelAt (10, 40).getAlpha(), 0);
    EXPECT_EQ (atStart.getPixelAt (110, 40).getAlpha(), 0);
    EXPECT_EQ (atStart.getPixelAt (60, 30).getAlpha(), 255);

    // Half way round the arc reaches twelve o'clock on the ring (the lower ends of the ring lie
    // under the body's drop shadow); at zero it does not.
    const auto atHalf = knob (0.5f);
    EXPECT_GT (atHalf.getPixelAt (60, 5).getBlue(), 180);
    EXPECT_LT (atStart.getPixelAt (60, 5).getBlue(), 60);
    EXPECT_LT (atHalf.getPixelAt (90, 17).getBlue(), 60);
    EXPECT_GT (knob (0.7f).getPixelAt (85, 15).getBlue(), 180);
}
} // namespace

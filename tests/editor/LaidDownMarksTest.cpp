#include <gtest/gtest.h>

#include "editor/DrawingHelpers.h"
#include "editor/MarkStamp.h"
#include "editor/MeterBarPainter.h"

#include <functional>

// Marks that lay down their own pixels instead of having the renderer draw them: a stamp, and a
// meter bar's fill below its level. Either must leave exactly the pixels the renderer leaves,
// on any ground, in images of either kind, wherever the panel lies in its window.
namespace
{
using Drawing = std::function<void (juce::Graphics&)>;

const juce::Point<int> origin (720, 0);    // a panel at the right of its window
const juce::Rectangle<int> panel (0, 0, 280, 240);

// A ground of every brightness and hue, as a panel's backdrop has.
juce::Image ground (juce::Image::PixelFormat format)
{
    juce::Image image (format, origin.x + panel.getWidth(), origin.y + panel.getHeight(), true, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            data.setPixelColour (x, y, juce::Colour ((juce::uint8) (x * 7 + y), (juce::uint8) (y * 3), (juce::uint8) ((x ^ y) * 5), (juce::uint8) 255));

    return image;
}

// The panel's marks drawn by the renderer onto the ground, within `clip` (window pixels).
juce::Image drawn (juce::Image::PixelFormat format, juce::Rectangle<int> clip, const Drawing& draw)
{
    auto image = ground (format);
    juce::Graphics g (image);
    g.reduceClipRegion (clip);
    g.setOrigin (origin);
    draw (g);
    return image;
}

int largestDifference (const juce::Image& a, const juce::Image& b)
{
    int largest = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest = juce::jmax (largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                  std::abs (p.getBlue() - q.getBlue()));
        }

    return largest;
}

TEST (LaidDownMarks, StampGivesThePixelsOfDrawingTheMark)
{
    const juce::Rectangle<float> bar (46.7f, 31.2f, 20.0f, 170.0f);
    const juce::Rectangle<float> card (20.0f, 22.0f, 240.0f, 80.0f);

    const std::pair<const char*, Drawing> marks[] = {
        { "gradient in a rounded rectangle", [bar] (juce::Graphics& g) { drawMeterBarOverMark (g, bar, 0); } },
        { "hairline at a fraction of a pixel", [bar] (juce::Graphics& g) { drawMeterBarOverMark (g, bar, 1); } },
        { "stroked outline", [bar] (juce::Graphics& g) { drawMeterBarOverMark (g, bar, 3); } },
        { "sheen through a rounded clip", [card] (juce::Graphics& g) { drawPanelOutlineMark (g, card, 12.0f, juce::Colour (0xff77ffbb), 0); } },
        { "highlight across", [card] (juce::Graphics& g) { drawPanelOutlineMark (g, card, 12.0f, juce::Colour (0xff77ffbb), 2); } },
    };

    // Laid down whole, and within rows that cut through the mark (the renderer itself shaves a
    // 256th of a pixel off a shape its clip's right edge cuts: no clip here ends inside a mark).
    const juce::Rectangle<int> clips[] = { panel + origin, juce::Rectangle<int> (origin.x, 60, panel.getWidth(), 37) };

    for (const auto& [name, mark] : marks)
        for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
            for (const auto& clip : clips)
            {
                SCOPED_TRACE (juce::String (name) + (format == juce::Image::RGB ? ", RGB" : ", ARGB") + ", clip " + clip.toString());

                MarkStamp stamp;
                stamp.render (origin, panel + origin, mark);

                auto laid = ground (format);
                stamp.layDown ({ laid, origin, clip });

                EXPECT_EQ (largestDifference (laid, drawn (format, clip, mark)), 0);
            }
}

TEST (LaidDownMarks, MeterBarGivesThePixelsOfDrawMeterBar)
{
    const juce::Rectangle<float> tall (46.67f, 36.0f, 20.0f, 190.0f);
    const juce::Rectangle<float> narrow (136.0f, 30.0f, 8.0f, 106.0f);

    struct Case
    {
        juce::Rectangle<float> bar;
        float levelY;
        juce::Colour colour;
    };

    // Levels across each bar: empty, at its top, at fractions of a pixel, near its bottom.
    const Case cases[] = {
        { tall, -1.0f, juce::Colour (0xff77ffbb) },   { tall, 30.0f, juce::Colour (0xff77ffbb) },
        { tall, 80.37f, juce::Colour (0xffff7788) },  { tall, 150.5f, juce::Colour (0xff77bbff) },
        { tall, 221.9f, juce::Colour (0x33ffaa33) },  { narrow, 31.0f, juce::Colour (0xffffffff) },
        { narrow, 77.77f, juce::Colour (0xff77bbff) }, { narrow, 133.2f, juce::Colour (0xff77ffbb) },
    };

    constexpr int movingAndOver = paintLayers::moving | paintLayers::over;

    for (const auto& c : cases)
        for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        {
            SCOPED_TRACE (c.bar.toString() + " level " + juce::String (c.levelY) + (format == juce::Image::RGB ? ", RGB" : ", ARGB"));

            // Drawn again within an area around the bar, as a panel's moving area is.
            const auto clip = c.bar.getSmallestIntegerContainer().expanded (9, 3) + origin;
            MeterBarPainter painter;
            auto laid = ground (format);

            {
                juce::Graphics g (laid);
                g.reduceClipRegion (clip);
                g.setOrigin (origin);
                const PixelTarget target { laid, origin, clip };
                painter.draw (g, c.bar, c.levelY, c.colour, movingAndOver, &target);
            }

            const auto expected = drawn (format, clip, [&c] (juce::Graphics& g) { drawMeterBar (g, c.bar, c.levelY, c.colour, movingAndOver); });
            EXPECT_EQ (largestDifference (laid, expected), 0);
        }
}
} // namespace

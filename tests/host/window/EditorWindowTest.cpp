#include <gtest/gtest.h>

#include "host/DemoSignal.h"
#include "host/HostedEditorWindow.h"
#include "host/PacedPlayback.h"
#include "host/Vst3Host.h"
#include "host/window/WindowTestContext.h"

#include <chrono>

namespace juce
{
// Rectangles in failure messages as "x y w h".
inline void PrintTo (const Rectangle<int>& r, std::ostream* os) { *os << r.toString(); }
} // namespace juce

// The plug-in's editor in a real top-level window on an X display, opened through the framework's
// VST 3 hosting from the built bundle, with audio running on another thread as in a host.

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// The product's own window is fixed at this size; the framework's generic editor is not.
const juce::Rectangle<int> productWindow (0, 0, 1000, 500);

// Share of the picture that is not pure black: the virtual display's root window is black, and so
// is a plug-in window that has not painted yet (the host's embedding paints black behind it).
double paintedShare (const juce::Image& picture)
{
    if (! picture.isValid())
        return 0.0;

    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    int painted = 0;

    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            if ((pixels.getPixelColour (x, y).getARGB() & 0x00ffffffu) != 0)
                ++painted;

    return painted / (double) (picture.getWidth() * picture.getHeight());
}

// Runs the message loop until the window's picture shows the plug-in's painting (at least half of
// it not black), and returns that picture; the last one taken when the time runs out.
juce::Image waitForPaintedPicture (const host::HostedEditorWindow& window, int timeoutMs = 3000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    juce::Image picture;

    do
    {
        host::pumpMessages (10);
        picture = window.capture();
    } while (paintedShare (picture) < 0.5 && std::chrono::steady_clock::now() < deadline);

    return picture;
}

class EditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (host::testDisplay().isOpen());
        juce::String error;
        instance = host::createInstance (sampleRate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;

        // Audio with something for every stage to do: LOUD raised so that the clippers and the
        // limiter work.
        auto* loud = host::findParameter (*instance, "Loud");
        ASSERT_NE (loud, nullptr);
        loud->setValueNotifyingHost (loud->getValueForText ("12.0"));
        host::pumpMessages (20);

        playback = std::make_unique<host::PacedPlayback> (*instance, host::demoMix (sampleRate, 2.0), sampleRate,
                                                          blockSize);
        playback->start();
    }

    void TearDown() override
    {
        if (playback != nullptr)
            playback->stop();

        playback = nullptr;
        instance = nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<host::PacedPlayback> playback;
};
} // namespace

TEST_F (EditorWindow, OpensAsTheProductsOwnFixedSizeWindow)
{
    const int assertionsBefore = host::assertionLog().count();
    juce::String error;
    auto window = host::HostedEditorWindow::open (*instance, host::testDisplay(), error);
    ASSERT_NE (window, nullptr) << error;

    const auto top = window->topLevelState();
    const auto plugin = window->pluginState();
    ASSERT_TRUE (top.viewable);
    ASSERT_TRUE (plugin.viewable);

    // 1000 x 500: the product's own window, not the generic editor.
    EXPECT_EQ (window->editor().getLocalBounds(), productWindow);
    EXPECT_EQ (top.bounds.withZeroOrigin(), productWindow);
    EXPECT_EQ (plugin.bounds.withZeroOrigin(), productWindow);
    EXPECT_EQ (plugin.bounds.getPosition(), top.bounds.getPosition()) << "the plug-in's window fills the window";

    // The picture of the window is what the plug-in drew in its own window.
    const auto picture = waitForPaintedPicture (*window);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getBounds(), top.bounds.withZeroOrigin());
    EXPECT_GE (paintedShare (picture), 0.5);

    window = nullptr;
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
    EXPECT_EQ (host::assertionLog().count(), assertionsBefore) << host::assertionLog().last();
}

TEST_F (EditorWindow, ClosesAndReopensFiftyTimesWhileAudioRuns)
{
    constexpr int cycles = 50;
    const int assertionsBefore = host::assertionLog().count();

    // The audio thread is running before the first window opens.
    const auto startWait = std::chrono::steady_clock::now();
    while (playback->blocksProcessed() < 5 && std::chrono::steady_clock::now() - startWait < std::chrono::seconds (5))
        host::pumpMessages (5);

    ASSERT_GE (playback->blocksProcessed(), 5);

    const auto blocksBefore = playback->blocksProcessed();
    const auto started = std::chrono::steady_clock::now();
    auto blocksAtLastCheck = blocksBefore;

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        juce::String error;
        auto window = host::HostedEditorWindow::open (*instance, host::testDisplay(), error);
        ASSERT_NE (window, nullptr) << error;
        ASSERT_EQ (instance->getActiveEditor(), &window->editor());

        const auto top = window->topLevelState();
        const auto plugin = window->pluginState();
        ASSERT_TRUE (top.viewable && plugin.viewable);

        // 1000 x 500: the product's own window, not the generic editor.
        ASSERT_EQ (top.bounds.withZeroOrigin(), productWindow);
        ASSERT_EQ (plugin.bounds.withZeroOrigin(), productWindow);

        // Open long enough for the plug-in to paint and for its display timer to run.
        ASSERT_GE (paintedShare (waitForPaintedPicture (*window)), 0.5);
        host::pumpMessages (40);

        window = nullptr;
        ASSERT_EQ (instance->getActiveEditor(), nullptr);

        // Audio keeps going while windows come and go.
        if (cycle % 10 == 9)
        {
            const auto blocks = playback->blocksProcessed();
            EXPECT_GT (blocks, blocksAtLastCheck) << "the audio thread stalled";
            blocksAtLastCheck = blocks;
        }
    }

    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    const auto blocks = playback->blocksProcessed() - blocksBefore;
    const double realTimeBlocks = seconds * sampleRate / blockSize;

    // At real-time pace, less whatever a busy machine delays.
    EXPECT_GE ((double) blocks, 0.5 * realTimeBlocks) << blocks << " blocks in " << seconds << " s";
    EXPECT_LE ((double) blocks, 1.1 * realTimeBlocks + 2.0) << blocks << " blocks in " << seconds << " s";
    EXPECT_TRUE (playback->outputFinite());
    EXPECT_GT (playback->outputPeak(), 0.1f);
    EXPECT_EQ (host::assertionLog().count(), assertionsBefore) << host::assertionLog().last();
    std::cout << cycles << " open/close cycles in " << seconds << " s, " << blocks << " audio blocks, "
              << host::assertionLog().toleratedCount() << " tolerated framework assertion(s)" << std::endl;
}

#include "bench/Bench.h"

#include "editor/TaloqEditor.h"
#include "engine/TaloqAudioProcessor.h"
#include "support/MessagePump.h"
#include "support/Signals.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>

// The open editor window, measured the way it runs beside a host: the processor plays a moving
// programme at real-time pace on an audio thread, the editor's own timers fire on the message
// thread (meter frame, control poll, input-health poll), and once per 33 ms frame the parts of the
// window that asked to be repainted are painted with the software renderer into an image, as a
// window's peer would do. Reported: the paint time per frame (mean and worst over 300 frames),
// the whole window painted at once for comparison, and the message thread's share of one core.
namespace
{
// Collects the areas the window's components ask to repaint, and paints the window when asked.
struct RepaintRecorder : juce::CachedComponentImage
{
    explicit RepaintRecorder (juce::Component& windowToPaint) : window (windowToPaint) {}

    void paint (juce::Graphics& g) override { window.paintEntireComponent (g, false); }
    bool invalidateAll() override
    {
        dirty.add (window.getBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::Component& window;
    juce::RectangleList<int> dirty;
};

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

TALOQ_BENCH (editorFrame)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int frames = 300;
    constexpr int frameMs = 33;

    TaloqAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    processor.parameters.getParameter ("loudness")->setValueNotifyingHost (
        processor.parameters.getParameter ("loudness")->convertTo0to1 (8.0f));

    // Pink noise whose level swells and falls by 12 dB every two seconds: meters, history and
    // reductions keep moving.
    const int length = (int) (rate * 8.0);
    auto programme = signals::stereoPinkNoise (length, 0.15, 17u);

    for (int i = 0; i < length; ++i)
    {
        const float swell = (float) signals::dbToGain (-6.0 + 6.0 * std::sin (2.0 * juce::MathConstants<double>::pi * i / (2.0 * rate)));
        programme.left[(size_t) i] *= swell;
        programme.right[(size_t) i] *= swell;
    }

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int position = 0;
        auto due = std::chrono::steady_clock::now();

        while (running.load())
        {
            for (int i = 0; i < blockSize; ++i, position = (position + 1) % length)
            {
                buffer.setSample (0, i, programme.left[(size_t) position]);
                buffer.setSample (1, i, programme.right[(size_t) position]);
            }

            processor.processBlock (buffer, midi);
            due += std::chrono::microseconds ((int) (1.0e6 * blockSize / rate));
            std::this_thread::sleep_until (due);
        }
    });

    // The test pump polls the message queue every millisecond; its own cost, measured with no
    // window open, is taken off the message thread's share below.
    const double pumpCpuStart = threadCpuSeconds();
    const auto pumpWallStart = std::chrono::steady_clock::now();
    pump::messagesFor (3000);
    const double pumpShare = 100.0 * (threadCpuSeconds() - pumpCpuStart) / (millisecondsSince (pumpWallStart) * 0.001);

    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditorIfNeeded());
    juce::Component canvas;
    canvas.setSize (editor->getWidth(), editor->getHeight());
    canvas.addAndMakeVisible (*editor);
    canvas.setVisible (true);
    auto* recorder = new RepaintRecorder (canvas);
    canvas.setCachedComponentImage (recorder);

    juce::Image screen (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true, juce::SoftwareImageType());

    // The first frame paints everything and renders the cached backdrops.
    {
        juce::Graphics g (screen);
        recorder->paint (g);
    }

    pump::messagesFor (1000); // meters settle
    recorder->dirty.clear();

    double totalMs = 0.0, worstMs = 0.0, paintedPixels = 0.0;
    const double cpuStart = threadCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();

    for (int frame = 0; frame < frames; ++frame)
    {
        pump::messagesFor (frameMs);

        const auto start = std::chrono::steady_clock::now();
        {
            juce::Graphics g (screen);
            g.reduceClipRegion (recorder->dirty);
            recorder->paint (g);
        }
        const double ms = millisecondsSince (start);

        for (const auto& r : recorder->dirty)
            paintedPixels += (double) r.getWidth() * r.getHeight();

        recorder->dirty.clear();
        totalMs += ms;
        worstMs = std::max (worstMs, ms);
    }

    const double cpuShare = 100.0 * (threadCpuSeconds() - cpuStart) / (millisecondsSince (wallStart) * 0.001);

    double fullTotal = 0.0, fullWorst = 0.0;

    for (int frame = 0; frame < 30; ++frame)
    {
        const auto start = std::chrono::steady_clock::now();
        juce::Graphics g (screen);
        recorder->paint (g);
        const double ms = millisecondsSince (start);
        fullTotal += ms;
        fullWorst = std::max (fullWorst, ms);
    }

    running.store (false);
    audio.join();
    canvas.removeChildComponent (editor.get());
    editor.reset();

    char line[256];
    std::snprintf (line, sizeof (line), "editor frame: %.2f ms mean, %.2f ms worst (repaint of what changed, %d frames, %.0f px per frame)",
                   totalMs / frames, worstMs, frames, paintedPixels / frames);
    bench::printLine (line);
    std::snprintf (line, sizeof (line), "editor whole window: %.2f ms mean, %.2f ms worst", fullTotal / 30.0, fullWorst);
    bench::printLine (line);
    std::snprintf (line, sizeof (line), "editor message thread: %.1f %% of one core at 30 frames per second (%.1f %% with the test pump's own %.1f %%)",
                   cpuShare - pumpShare, cpuShare, pumpShare);
    bench::printLine (line);
}

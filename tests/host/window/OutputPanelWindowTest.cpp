#include <gtest/gtest.h>

#include "editor/Fonts.h"
#include "host/DemoSignal.h"
#include "host/HostedEditorWindow.h"
#include "host/PacedPlayback.h"
#include "host/Vst3Host.h"
#include "host/window/WindowTestContext.h"
#include "support/Ebur128Reference.h"
#include "support/TextReader.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>

// The output panel of the real plug-in, read off its window on the X display while audio plays at
// real-time pace: what the panel shows is what the user would see. The plug-in draws in its own
// module, so the texts are read from the window's pixels: each candidate text is drawn in the
// editor's own embedded face, size and colour at the same place, and the best match is taken.

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Where the output panel (at x 720 of the window) draws the texts read here.
const float panelX = 720.0f;
const float columnWidth = 230.0f / 3.0f;

textread::TextBox integratedText()
{
    return { { panelX + 25.0f + columnWidth + columnWidth, 52.0f, columnWidth, 26.0f }, makeMonoFont (17.0f, juce::Font::bold),
             juce::Colours::white, juce::Justification::centred };
}

textread::TextBox oversText()
{
    return { { panelX + 34.0f + 212.0f - 120.0f, 310.0f + 34.0f, 120.0f, 16.0f }, makeMonoFont (9.5f, juce::Font::bold),
             juce::Colour (0xff9a9aab).withAlpha ((juce::uint8) 230), juce::Justification::centredRight };
}

textread::TextBox truePeakText()
{
    return { { panelX + 34.0f, 310.0f + 28.0f, 140.0f, 24.0f }, makeMonoFont (21.0f, juce::Font::bold), juce::Colours::white,
             juce::Justification::centredLeft };
}

// Every text a place can show in the ranges this test reaches: numbers, and the placeholder
// shown when there is no value.
juce::StringArray numbersOr (double from, double to, int decimals, const char* placeholder)
{
    auto texts = textread::numbers (from, to, decimals);
    texts.add (placeholder);
    return texts;
}

const juce::StringArray& integratedCandidates()
{
    static const auto candidates = numbersOr (-69.9, 10.0, 1, "-Inf");
    return candidates;
}

const juce::StringArray& oversCandidates()
{
    static const auto candidates = textread::numbers (0.0, 999.0, 0, "OVERS  ");
    return candidates;
}

const juce::StringArray& truePeakCandidates()
{
    static const auto candidates = numbersOr (-20.0, 6.0, 2, "-");
    return candidates;
}

// What the panel shows, when every text reads clearly.
struct Shown
{
    juce::String integrated, overs, truePeak;
};

std::optional<Shown> readPanel (const juce::Image& picture)
{
    // White values stand far above the backdrop; the grey over-count line less so.
    const auto integrated = textread::read (picture, integratedText(), integratedCandidates(), 150);
    const auto overs = textread::read (picture, oversText(), oversCandidates(), 70);
    const auto truePeak = textread::read (picture, truePeakText(), truePeakCandidates(), 190);

    if (! textread::isClear (integrated) || ! textread::isClear (overs) || ! textread::isClear (truePeak))
        return std::nullopt;

    return Shown { integrated.text, overs.text, truePeak.text };
}

bool setParameter (juce::AudioPluginInstance& instance, const char* name, const char* text)
{
    auto* parameter = host::findParameter (instance, name);

    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (parameter->getValueForText (text));
    return true;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

// Material driven over 0 dBTP in SAMPLE PEAK mode (the limiter holds the samples at 0 dBFS, the
// peaks between them go over): within seconds the panel shows the output's integrated loudness,
// as measured independently from the audio the host received, and a count of overs. After the
// material stops, the maxima stay; a click on the panel clears them.
TEST (OutputPanelWindow, ShowsIntegratedLoudnessAndOversAndAClickResetsThem)
{
    ASSERT_TRUE (host::testDisplay().isOpen());
    const int assertionsBefore = host::assertionLog().count();

    juce::String error;
    auto instance = host::createInstance (sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (setParameter (*instance, "Loud", "6.0"));
    ASSERT_TRUE (setParameter (*instance, "Ceiling", "0.0"));
    ASSERT_TRUE (setParameter (*instance, "Ceiling Mode", "Sample Peak"));
    host::pumpMessages (20);

    const int recordCapacity = (int) (sampleRate * 30.0);
    host::PacedPlayback loud (*instance, host::demoMix (sampleRate, 1.0, -3.0), sampleRate, blockSize, recordCapacity);
    loud.start();
    const auto started = std::chrono::steady_clock::now();

    auto window = host::HostedEditorWindow::open (*instance, host::testDisplay(), error);
    ASSERT_NE (window, nullptr) << error;

    // Reads every 200 ms until the panel shows an integrated loudness (a number) and overs.
    std::optional<Shown> shown;
    int recordedAtReading = 0;

    while (secondsSince (started) < 10.0 && ! shown.has_value())
    {
        host::pumpMessages (200);
        const int recorded = loud.recordedSamples();
        const auto reading = readPanel (window->capture());

        if (reading.has_value() && reading->integrated != "-Inf" && reading->overs != "OVERS  0")
        {
            shown = reading;
            recordedAtReading = recorded;
        }
    }

    ASSERT_TRUE (shown.has_value()) << "no integrated loudness with overs shown within 10 s";
    const double shownAfter = secondsSince (started);

    // While the material plays, the engine's integrated loudness still moves (the chain's slow
    // stages settle, more audio counts) and the display glides after it by 12 % per frame: the
    // value shown is near what the host received so far. The exact check follows once it stops.
    Ebur128Reference atReading (sampleRate, Ebur128Reference::modeIntegrated);
    atReading.add (loud.recording().left.data(), loud.recording().right.data(), recordedAtReading);
    EXPECT_TRUE (std::isfinite (atReading.integratedLufs()));
    EXPECT_NEAR (shown->integrated.getDoubleValue(), atReading.integratedLufs(), 1.0) << "shown " << shown->integrated;
    EXPECT_GT (shown->truePeak.getDoubleValue(), 0.0) << "over 0 dBTP, yet the true peak shown is " << shown->truePeak;

    // Silence from now on. Nothing new counts and the loudness gate ignores silence, so the panel
    // keeps its maxima, and its integrated loudness stops moving once the output's tail (the
    // chain's latency and decay) has gone: after 1.6 s the tail lies below -80 dBTP and the display
    // has glided to within 0.2 % of its last step. Then it shows the loudness of everything the
    // host received to its displayed decimal: within 0.05 for the rounding and 0.05 LU for the
    // agreement of the engine's meter with libebur128, 0.1 in all.
    loud.stop();
    host::PacedPlayback silence (*instance, signals::Stereo { std::vector<float> (4096), std::vector<float> (4096) }, sampleRate,
                                 blockSize, (int) (sampleRate * 10.0));
    silence.start();
    const auto silenceStarted = std::chrono::steady_clock::now();

    // 1.6 s of silent output processed (a busy machine may lag behind the clock) and 1.6 s of
    // display frames.
    while ((silence.recordedSamples() < (int) (1.6 * sampleRate) || secondsSince (silenceStarted) < 1.6)
           && secondsSince (silenceStarted) < 10.0)
        host::pumpMessages (50);

    Ebur128Reference everything (sampleRate, Ebur128Reference::modeIntegrated);
    everything.add (loud.recording().left.data(), loud.recording().right.data(), loud.recordedSamples());
    everything.add (silence.recording().left.data(), silence.recording().right.data(), silence.recordedSamples());
    const auto beforeClick = readPanel (window->capture());
    ASSERT_TRUE (beforeClick.has_value());
    EXPECT_NEAR (beforeClick->integrated.getDoubleValue(), everything.integratedLufs(), 0.1) << "shown " << beforeClick->integrated;
    EXPECT_GE (beforeClick->overs.fromLastOccurrenceOf (" ", false, false).getIntValue(),
               shown->overs.fromLastOccurrenceOf (" ", false, false).getIntValue());
    EXPECT_GE (beforeClick->truePeak.getDoubleValue(), shown->truePeak.getDoubleValue());

    // A click anywhere on the panel (here on its title) resets them.
    ASSERT_TRUE (window->click ({ 860, 25 }));
    std::optional<Shown> afterClick;

    for (int attempt = 0; attempt < 50; ++attempt)
    {
        host::pumpMessages (100);
        afterClick = readPanel (window->capture());

        if (afterClick.has_value() && afterClick->overs == "OVERS  0" && afterClick->integrated == "-Inf"
            && afterClick->truePeak == "-")
            break;
    }

    ASSERT_TRUE (afterClick.has_value());
    EXPECT_EQ (afterClick->overs, "OVERS  0");
    EXPECT_EQ (afterClick->integrated, "-Inf");
    EXPECT_EQ (afterClick->truePeak, "-");

    window = nullptr;
    silence.stop();
    EXPECT_EQ (host::assertionLog().count(), assertionsBefore) << host::assertionLog().last();
    std::cout << "shown after " << shownAfter << " s: integrated " << shown->integrated << " LUFS (libebur128 "
              << atReading.integratedLufs() << " over " << recordedAtReading / sampleRate << " s of output), "
              << shown->overs << ", true peak " << shown->truePeak << " dBTP; in silence " << beforeClick->integrated
              << " LUFS (libebur128 " << everything.integratedLufs() << "), " << beforeClick->overs << std::endl;
}

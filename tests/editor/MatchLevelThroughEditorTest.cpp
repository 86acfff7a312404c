// MATCH LEVEL from the editor's own button, with audio running through the processor on an
// audio thread of its own: the status line goes from waiting to the matched state and the output
// loudness reaches the input loudness along the engine's glide.
#include "editor/PanelTestKit.h"

#include "editor/MainControls.h"
#include "editor/TaloqEditor.h"
#include "support/MessagePump.h"
#include "support/ProcessorRig.h"
#include "support/Signals.h"

#include <atomic>
#include <iostream>
#include <chrono>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Plays a looped programme through processBlock on its own thread at `speed` times real time
// (the match glide counts samples, so a faster pace shortens the test without changing it).
class AudioThread
{
public:
    AudioThread (TaloqAudioProcessor& p, const signals::Stereo& programme, double speed)
        : thread ([this, &p, &programme, speed] { run (p, programme, speed); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running.store (false);

        if (thread.joinable())
            thread.join();
    }

    double seconds() const { return (double) samples.load() / rate; }

private:
    void run (TaloqAudioProcessor& p, const signals::Stereo& programme, double speed)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const int length = programme.size();
        int position = 0;
        const auto start = std::chrono::steady_clock::now();

        while (running.load())
        {
            for (int i = 0; i < blockSize; ++i)
            {
                buffer.setSample (0, i, programme.left[(size_t) position]);
                buffer.setSample (1, i, programme.right[(size_t) position]);
                position = (position + 1) % length;
            }

            p.processBlock (buffer, midi);
            samples.fetch_add (blockSize);

            const auto due = start + std::chrono::duration<double> (seconds() / speed);

            if (std::chrono::steady_clock::now() < due)
                std::this_thread::sleep_until (due);
        }
    }

    std::atomic<bool> running { true };
    std::atomic<long long> samples { 0 };
    std::thread thread;
};

// The numbers of a status line; "-Inf" reads as -70.
struct StatusLine
{
    bool matched = false;
    float trimDb = 0.0f, inLufs = -70.0f, outLufs = -70.0f;
};

StatusLine read (const juce::String& text)
{
    auto number = [] (const juce::String& t) { return t == "-Inf" || t.isEmpty() ? -70.0f : t.getFloatValue(); };
    auto after = [&text] (const char* key) { return text.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf (" ", false, false); };

    StatusLine line;
    line.matched = text.startsWith ("MATCH ");
    line.trimDb = line.matched ? after ("MATCH ").getFloatValue() : 0.0f;
    line.inLufs = text.contains ("IN ") ? number (after ("IN ")) : -70.0f;
    line.outLufs = text.contains ("OUT ") ? number (after ("OUT ")) : -70.0f;
    return line;
}
} // namespace

TEST (MatchLevelThroughEditor, OutputReachesTheInputLoudnessAlongTheGlide)
{
    // Every colouring stage at rest and the drive at -6 dB: the output plays the input 6 dB down.
    auto processor = std::make_unique<TaloqAudioProcessor>();
    rig::setNeutral (*processor);
    rig::setParameter (*processor, ParamIDs::loudness, -6.0f);
    rig::prepare (*processor, rate, blockSize);

    const auto programme = signals::stereoPinkNoise ((int) (8.0 * rate), 0.05, 11);
    auto editor = std::make_unique<TaloqEditor> (*processor);
    auto* controls = dynamic_cast<MainControls*> (editor->getChildComponent (1));
    ASSERT_NE (controls, nullptr);
    const auto& status = controls->statusLabel;
    auto& match = controls->matchButton;

    AudioThread audio (*processor, programme, 8.0);

    // Before: both loudness values on the status line, 6 LU apart.
    ASSERT_TRUE (pump::messagesUntil ([&] { return audio.seconds() > 3.5; }, 20000));
    pump::messagesFor (60);
    const auto before = read (status.getText());
    EXPECT_FALSE (before.matched) << status.getText();
    EXPECT_GT (before.inLufs, -40.0f) << status.getText();
    EXPECT_NEAR (before.inLufs - before.outLufs, 6.0f, 0.3f) << status.getText();

    match.triggerClick();
    ASSERT_TRUE (pump::messagesUntil ([&] { return match.getToggleState(); }, 2000));
    const double clickedAt = audio.seconds();

    ASSERT_TRUE (pump::messagesUntil (
        [&] {
            const auto line = read (status.getText());
            return line.matched && std::abs (line.inLufs - line.outLufs) <= 0.2f;
        },
        30000))
        << status.getText();

    const double audioToMatch = audio.seconds() - clickedAt;
    const auto matched = read (status.getText());
    EXPECT_NEAR (matched.trimDb, 6.0f, 0.5f) << status.getText();
    EXPECT_EQ (processor->matchState.load(), static_cast<int> (MatchState::tracking));
    EXPECT_TRUE (match.getToggleState());

    // A glide with a 2 s time constant behind a 3 s loudness window: from 6 LU apart to within
    // 0.2 LU takes about 7 to 9 s of audio, never a jump.
    EXPECT_GT (audioToMatch, 4.0);
    EXPECT_LT (audioToMatch, 14.0);
    std::cout << "[ figures  ] matched after " << audioToMatch << " s of audio: " << status.getText() << std::endl;

    // Off again: the trim goes, and the output falls back to 6 dB below the input.
    match.triggerClick();
    ASSERT_TRUE (pump::messagesUntil ([&] { return ! match.getToggleState(); }, 2000));
    const double releasedAt = audio.seconds();
    ASSERT_TRUE (pump::messagesUntil ([&] { return audio.seconds() > releasedAt + 3.5; }, 20000));
    pump::messagesFor (60);
    audio.stop();

    const auto released = read (status.getText());
    EXPECT_FALSE (released.matched) << status.getText();
    EXPECT_EQ (processor->matchTrimDb.load(), 0.0f);
    EXPECT_NEAR (released.inLufs - released.outLufs, 6.0f, 0.3f) << status.getText();
}

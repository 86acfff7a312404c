#include <gtest/gtest.h>

#include "alloc/AllocationCounter.h"
#include "support/ProcessorRig.h"

#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

// The audio thread must never allocate and never lock: the processor's memory all comes from
// prepareToPlay. These tests count, on the calling thread, every heap allocation and every
// mutex acquisition made inside processBlock (and reset) while the host and the editor do their
// worst around it.

namespace
{
struct alignas (64) OverAligned
{
    float lanes[16];
};

// Where each case leaves its pointer, so the compiler cannot drop a new/delete pair.
void* volatile sink = nullptr;
} // namespace

TEST (AudioThreadAllocation, CounterSeesEveryKindOfAllocationAndLock)
{
    struct Case
    {
        const char* name;
        void (*run)();
        bool allocates;
        bool locks;
    };

    const Case cases[] = {
        { "new", [] { sink = new int (1); delete static_cast<int*> (sink); }, true, false },
        { "new[]", [] { sink = new float[8]; delete[] static_cast<float*> (sink); }, true, false },
        { "nothrow new", [] { sink = new (std::nothrow) int (2); delete static_cast<int*> (sink); }, true, false },
        { "aligned new", [] { sink = new OverAligned(); delete static_cast<OverAligned*> (sink); }, true, false },
        { "aligned new[]", [] { sink = new OverAligned[2]; delete[] static_cast<OverAligned*> (sink); }, true, false },
        { "malloc", [] { sink = std::malloc (16); std::free (sink); }, true, false },
        { "vector growth", [] { std::vector<float> v; v.push_back (1.0f); sink = v.data(); }, true, false },
        { "AudioBuffer", [] { juce::AudioBuffer<float> b (2, 64); sink = b.getWritePointer (0); }, true, false },
        { "std::mutex", [] { std::mutex m; std::lock_guard<std::mutex> g (m); }, false, true },
        { "juce::CriticalSection", [] { juce::CriticalSection c; const juce::ScopedLock g (c); }, false, true },
        { "arithmetic only", [] { volatile float x = 1.0f; x = x * 2.0f; }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        long allocations = 0, locks = 0;
        {
            alloc::CountedRegion region;
            c.run();
            allocations = region.allocations();
            locks = region.locks();
        }

        EXPECT_EQ (allocations > 0, c.allocates) << allocations;
        EXPECT_EQ (locks > 0, c.locks) << locks;
    }

}

TEST (AudioThreadAllocation, ProcessBlockNeverAllocatesOrLocks)
{
    struct Format
    {
        double rate;
        int maximum;
    };

    std::mt19937 rng (2024);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto noise = signals::stereoPinkNoise (1 << 16, 0.3, 99);

    for (const auto& format : { Format { 44100.0, 256 }, Format { 48000.0, 64 }, Format { 96000.0, 128 },
                                Format { 192000.0, 32 } })
    {
        SCOPED_TRACE (juce::String (format.rate) + " Hz, blocks of " + juce::String (format.maximum));
        auto p = rig::makePrepared (format.rate, format.maximum);

        // A state to load now and then, as the host or the standalone shell would.
        juce::MemoryBlock state;
        p->matchTrimDb.exchange (-3.0f);
        p->matchActive.exchange (true);
        p->getStateInformation (state);
        p->matchTrimDb.exchange (0.0f);
        p->matchActive.exchange (false);

        juce::AudioBuffer<float> stereo (2, 4 * format.maximum);
        juce::AudioBuffer<float> mono (1, format.maximum);
        juce::MidiBuffer midi;
        std::uniform_int_distribution<int> lengthOf (1, 4 * format.maximum);
        const auto& parameters = p->getParameters();
        long allocations = 0, locks = 0;
        int position = 0;

        for (int call = 0; call < 2000; ++call)
        {
            // Host and editor work, on this thread but outside the counted region.
            if (call % 7 == 0)
            {
                auto* parameter = parameters[(int) (rng() % (unsigned) parameters.size())];
                parameter->setValueNotifyingHost (unit (rng));
            }

            switch (call % 101)
            {
                case 10: p->startLevelMatch(); break;
                case 40: p->stopLevelMatch(); break;
                case 70: p->setStateInformation (state.getData(), (int) state.getSize()); break;
                case 90: p->meterResetRequests.fetch_add (1); break;
                default: break;
            }

            if (call % 13 == 0)
                p->deltaListen.exchange (! p->deltaListen.load());

            const int n = call % 97 == 0 ? 0 : lengthOf (rng);
            juce::AudioBuffer<float>& buffer = call % 89 == 0 ? mono : stereo;
            const int length = buffer.getNumChannels() == 1 ? juce::jmin (n, format.maximum) : n;
            buffer.setSize (buffer.getNumChannels(), length, false, false, true);

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (ch, i, (ch == 0 ? noise.left : noise.right)[(size_t) ((position + i) & 0xffff)]);

            position += length;

            // Now and then a broken host buffer, so that the sanitiser's repairs and the stages'
            // skipping of them run under the counter too.
            if (call % 53 == 0 && buffer.getNumChannels() == 2 && length > 2)
            {
                buffer.setSample (0, length / 2, std::numeric_limits<float>::quiet_NaN());
                buffer.setSample (1, length / 3, 1.0e30f);
            }

            {
                alloc::CountedRegion region;
                p->processBlock (buffer, midi);
                allocations += region.allocations();
                locks += region.locks();
            }
        }

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (locks, 0);

        // The calls did real work: the meters measured and the mailbox was taken.
        EXPECT_GT (p->inputShortTermLufs.load(), -69.0f);
        EXPECT_EQ (p->matchCommand.load(), static_cast<int> (MatchCommand::none));
    }
}

TEST (AudioThreadAllocation, ResetNeverAllocatesOrLocks)
{
    auto p = rig::makePrepared (48000.0, 512);
    p->startLevelMatch();
    auto music = signals::stereoPinkNoise (48000, 0.2, 5);
    rig::process (*p, music, 512);

    long allocations = 0, locks = 0;
    {
        alloc::CountedRegion region;
        p->reset();
        allocations = region.allocations();
        locks = region.locks();
    }

    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (locks, 0);
}

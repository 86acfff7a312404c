/*
 * Feeds setStateInformation 100 000 generated state blocks and checks how the processor reacts to
 * each. BlockFactory builds every block from one seeded mt19937, so a failing run repeats exactly.
 * Most blocks are altered copies of a saved valid state; the rest are random bytes or hand-built
 * XML documents. A block counts as accepted when the loader sets matchCommand to restoreStored.
 * After an accepted block every parameter must be finite and in range. After a rejected block the
 * saved state must equal the last accepted one, and matchCommand must still be 0.
 */
#include <gtest/gtest.h>

#include "engine/TaloqAudioProcessor.h"

#include <cmath>
#include <cstring>
#include <random>

// Hosts hand back whatever their project files hold: truncated, corrupted or foreign blocks
// must never crash the loader or read outside the block, and a block that is rejected must leave
// the processor exactly as it was.
namespace
{
class BlockFactory
{
public:
    explicit BlockFactory (std::uint32_t seed) : rng (seed) {}

    // Each of the six generators is chosen with equal odds. Cases 1 to 3 start from the valid
    // block, and case 4 stamps the magic value onto random bytes.
    juce::MemoryBlock next (const juce::MemoryBlock& valid)
    {
        switch (pick (6))
        {
            case 0: return randomBytes();
            case 1: return truncated (valid);
            case 2: return flipped (valid);
            case 3: return withLengthField (valid);
            case 4: return withMagic (randomBytes());
            default: return oddDocument();
        }
    }

private:
    int pick (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

    juce::MemoryBlock randomBytes()
    {
        // The size ranges from 0 to 299 bytes, so empty blocks and blocks shorter than any header
        // are both produced.
        juce::MemoryBlock b ((size_t) pick (300));
        for (size_t i = 0; i < b.getSize(); ++i)
            b[i] = (char) pick (256);
        return b;
    }

    juce::MemoryBlock truncated (const juce::MemoryBlock& valid)
    {
        // The kept length is between 0 and size − 1, so the result is always shorter than valid. A
        // 100-byte block, for example, keeps between 0 and 99 bytes.
        return juce::MemoryBlock (valid.getData(), (size_t) pick ((int) valid.getSize()));
    }

    juce::MemoryBlock flipped (const juce::MemoryBlock& valid)
    {
        auto b = valid;
        // The loop makes 1 to 6 flips. Each XOR mask is between 1 and 255, so every flip changes
        // its byte, though two flips can hit the same byte and cancel out.
        for (int i = pick (6); i >= 0; --i)
            b[(size_t) pick ((int) b.getSize())] ^= (char) (1 + pick (255));
        return b;
    }

    juce::MemoryBlock withLengthField (const juce::MemoryBlock& valid)
    {
        auto b = valid;
        // The list mixes sign and range extremes, tiny values, and a random 32-bit word. It also
        // has values from size − 10 to size − 1, spread around size − 9: the text length left
        // after an 8-byte header and a trailing zero byte.
        const juce::int32 choices[] = { 0, -1, -100000, INT32_MIN, INT32_MAX, 1, 9,
                                        (juce::int32) b.getSize() - 9 + pick (20) - 10,
                                        (juce::int32) std::uniform_int_distribution<std::uint32_t>() (rng) };
        const auto length = choices[pick ((int) std::size (choices))];
        // Offset 4 is where oddDocument writes its length field.
        std::memcpy (static_cast<char*> (b.getData()) + 4, &length, 4);
        return b;
    }

    juce::MemoryBlock withMagic (juce::MemoryBlock b)
    {
        if (b.getSize() >= 4)
        {
            const juce::uint32 magic = 0x21324356;
            std::memcpy (b.getData(), &magic, 4);
        }
        return b;
    }

    juce::String oddValue()
    {
        const char* values[] = { "nan", "-nan", "inf", "-inf", "1e999", "-1e999", "", " ", "abc", "0x7f",
                                 "1e-45", "340282346638528859811704183484516925440", "--3", "5..5", "&amp;",
                                 "\xc3\xa9t\xc3\xa9", "99999999999999999999", "-0" };
        // One value in three is a finite random number in ±1e6. The others come from the fixed
        // list of malformed, overflowing or empty text.
        if (pick (3) == 0)
            return juce::String (std::uniform_real_distribution<double> (-1.0e6, 1.0e6) (rng));
        return juce::String::fromUTF8 (values[pick ((int) std::size (values))]);
    }

    juce::String oddId()
    {
        // Three times in four the id is a real parameter id, so some documents reach valid
        // parameters with bad values.
        if (pick (4) == 0)
            return "unknown" + juce::String (pick (5));
        return ParamIDs::all[pick (ParamIDs::count)];
    }

    juce::MemoryBlock oddDocument()
    {
        juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TALOQ_MIREL_PARAMS";

        const char* rootAttributes[] = { "taloqMirelStateVersion", "matchTrimDb", "matchActive", "id", "value" };
        for (int i = pick (5); i > 0; --i)
            text << " " << rootAttributes[pick ((int) std::size (rootAttributes))] << "=\"" << oddValue() << "\"";
        text << ">";

        for (int i = pick (20); i > 0; --i)
        {
            switch (pick (4))
            {
                case 0: text << "<PARAM id=\"" << oddId() << "\"/>"; break;
                case 1: text << "<PARAM value=\"" << oddValue() << "\"/>"; break;
                case 2: text << "<OTHER id=\"" << oddId() << "\" value=\"" << oddValue() << "\"><PARAM/></OTHER>"; break;
                default: text << "<PARAM id=\"" << oddId() << "\" value=\"" << oddValue() << "\"/>"; break;
            }
        }

        // One document in eight leaves the root element unclosed.
        if (pick (8) != 0)
            text << "</TALOQ_MIREL_PARAMS>";

        juce::MemoryBlock b;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("X"), b); // placeholder header
        // Only the 8 header bytes written by copyXmlToBinary are kept. Their length field is
        // overwritten below with the new text length, which leaves out the appended zero byte.
        b.setSize (8);
        const auto utf8 = text.toStdString();
        b.append (utf8.data(), utf8.size());
        b.append ("\0", 1);
        const auto length = (juce::uint32) utf8.size();
        std::memcpy (static_cast<char*> (b.getData()) + 4, &length, 4);
        return b;
    }

    std::mt19937 rng;
};

juce::MemoryBlock saved (TaloqAudioProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}
} // namespace

TEST (StateRobustness, HundredThousandHostileBlocks)
{
    TaloqAudioProcessor p;
    const auto valid = saved (p);
    // A fixed seed makes the 100 000 blocks the same on every run.
    BlockFactory factory (20261214);

    // This holds the state saved after the most recent accepted block. Every rejected block is
    // compared against it.
    auto reference = valid;
    int accepted = 0;
    int rejected = 0;

    for (int i = 0; i < 100000; ++i)
    {
        const auto block = factory.next (valid);

        // Copy into a block of exactly the reported size so that any read past its end is caught
        // by the address sanitizer.
        std::vector<char> exact (block.getSize());
        if (! exact.empty())
            std::memcpy (exact.data(), block.getData(), exact.size());

        // matchCommand is cleared before each load, so the value read afterwards can only come
        // from this call.
        p.matchCommand.store (0);
        // An empty block is passed as a null pointer with size 0.
        p.setStateInformation (exact.empty() ? nullptr : exact.data(), (int) exact.size());

        if (p.matchCommand.load() == (int) MatchCommand::restoreStored)
        {
            ++accepted;

            for (auto* id : ParamIDs::all)
            {
                auto* param = p.parameters.getParameter (id);
                const float v = p.parameters.getRawParameterValue (id)->load();
                ASSERT_TRUE (std::isfinite (v)) << id << " after block " << i;
                ASSERT_GE (v, param->getNormalisableRange().start) << id;
                ASSERT_LE (v, param->getNormalisableRange().end) << id;
            }

            // Updating the reference here means a later rejected block is judged against this new
            // state, not against the initial one.
            reference = saved (p);
        }
        else
        {
            ++rejected;
            // Comparing whole saved blocks catches any change made by a rejected load, including
            // partial writes to parameters or other stored fields.
            ASSERT_EQ (saved (p), reference) << "a rejected block changed the state, block " << i;
            ASSERT_EQ (p.matchCommand.load(), 0);
        }
    }

    // Both roads must have been exercised for the checks above to mean anything.
    EXPECT_GT (accepted, 1000);
    // Both counts must pass 1000, or one of the two branches above was barely tested.
    EXPECT_GT (rejected, 1000);
}

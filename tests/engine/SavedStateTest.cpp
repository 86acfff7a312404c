/*
 * Tests how the processor saves its state to a binary block and loads it back. The helpers build
 * blocks by hand in the framework's layout: a magic value, a little-endian length, UTF-8 XML text
 * and a zero byte. This lets each test change single bytes or attributes. The tests cover writing,
 * round trips, migration by the version attribute, missing and non-finite values, and handing a
 * loaded match over to the audio thread. A restored match goes through `restoredMatchTrimDb`,
 * `restoredMatchActive` and `matchCommand` rather than the live match fields. They also check that
 * damaged or foreign blocks are rejected and leave everything as it was.
 */
#include <gtest/gtest.h>

#include "engine/SavedState.h"
#include "engine/TaloqAudioProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
// Builds a block the way the framework writes one: magic, text length, text, zero byte.
juce::MemoryBlock blockFromText (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    // The stream starts at the beginning of `block` rather than appending to it, so the block
    // holds exactly what is written below.
    juce::MemoryOutputStream out (block, false);
    // The same magic that the writer puts first, as checked in the first test.
    out.writeInt (0x21324356);
    // The length field counts UTF-8 bytes, not characters, so non-ASCII text still gives the right
    // count.
    const auto utf8 = xmlText.toStdString();
    out.writeInt ((int) utf8.size());
    out.write (utf8.data(), utf8.size());
    // The trailing zero is not counted in the length: a 100-byte text gives a 109-byte block whose
    // length field reads 100.
    out.writeByte (0);
    // Trims the block to the bytes actually written, so its size is exactly 8 + text + 1.
    out.flush();
    return block;
}

juce::String document (const juce::String& rootAttributes, const juce::String& children)
{
    // Uses the same header and root tag as the writer's output, so a loaded document differs from
    // a saved one only in what the caller passes.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TALOQ_MIREL_PARAMS " + rootAttributes + ">" + children
           + "</TALOQ_MIREL_PARAMS>";
}

juce::String param (const char* id, float value)
{
    return "<PARAM id=\"" + juce::String (id) + "\" value=\"" + juce::String (value) + "\"/>";
}

float value (TaloqAudioProcessor& p, const char* id)
{
    // Reads the value in the parameter's own range, not the normalised 0..1 value.
    return p.parameters.getRawParameterValue (id)->load();
}

void setValue (TaloqAudioProcessor& p, const char* id, float v)
{
    auto* param = p.parameters.getParameter (id);
    // The host API takes a normalised value, so the plain value is converted through the
    // parameter's range first.
    param->setValueNotifyingHost (param->convertTo0to1 (v));
}

void load (TaloqAudioProcessor& p, const juce::String& xmlText)
{
    const auto block = blockFromText (xmlText);
    // Goes through the full binary path, so the processor's header checks run on every document a
    // test loads.
    p.setStateInformation (block.getData(), (int) block.getSize());
}

std::unique_ptr<juce::XmlElement> savedXml (TaloqAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    // Parses the header and XML back; yields nullptr if the block cannot be read.
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}
} // namespace

TEST (SavedState, FreshProcessorWritesTheDocumentedBlock)
{
    TaloqAudioProcessor p;
    juce::MemoryBlock block;
    // Stale bytes already in the block must be replaced, not appended to; otherwise the magic
    // would not sit at offset 0.
    block.append ("stale contents", 14);
    p.getStateInformation (block);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    const auto size = block.getSize();
    ASSERT_GT (size, 9u);

    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // 9 = 4 bytes of magic + 4 bytes of length + 1 closing zero, so the field holds the text
    // length alone.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) (size - 9));
    EXPECT_EQ (bytes[size - 1], 0);

    const juce::String text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) size - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <TALOQ_MIREL_PARAMS ")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // Exactly three root attributes, in this order, with the version first.
    ASSERT_EQ (xml->getNumAttributes(), 3);
    EXPECT_EQ (xml->getAttributeName (0), "taloqMirelStateVersion");
    EXPECT_EQ (xml->getAttributeValue (0), "7");
    EXPECT_EQ (xml->getAttributeName (1), "matchTrimDb");
    EXPECT_DOUBLE_EQ (xml->getAttributeValue (1).getDoubleValue(), 0.0);
    EXPECT_EQ (xml->getAttributeName (2), "matchActive");
    EXPECT_EQ (xml->getAttributeValue (2), "0");

    // Twelve children, one per parameter, each carrying that parameter's default in plain units.
    EXPECT_EQ (xml->getNumChildElements(), 12);
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        const auto id = child->getStringAttribute ("id");
        auto* parameter = p.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"),
                         parameter->convertFrom0to1 (parameter->getDefaultValue()))
            << id;
    }

    // Saving changes nothing in the processor itself.
    EXPECT_FALSE (p.parameters.state.hasProperty ("taloqMirelStateVersion"));
}

TEST (SavedState, WriterCarriesTheCurrentMatch)
{
    TaloqAudioProcessor p;
    p.matchTrimDb.store (-3.25f);
    // The writer takes the live match fields, writing the flag as "1" or "0".
    p.matchActive.store (true);

    auto xml = savedXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("matchTrimDb"), -3.25);
    EXPECT_EQ (xml->getStringAttribute ("matchActive"), "1");
}

TEST (SavedState, RoundTripRestoresEveryParameter)
{
    TaloqAudioProcessor first;
    const std::pair<const char*, float> settings[] = {
        { "loudness", 7.3f }, { "postClipGain", 1.5f }, { "softCore", 12.5f }, { "ceiling", -1.07f },
        { "smile", 40.0f },   { "space", 61.2f },       { "compression", 5.0f }, { "punch", 93.1f },
        { "ceilingMode", 1.0f }, { "outputMode", 1.0f }, { "focus", 0.0f },     { "clarity", 77.7f },
    };

    for (const auto& [id, v] : settings)
        setValue (first, id, v);

    first.matchTrimDb.store (-4.5f);
    first.matchActive.store (true);

    juce::MemoryBlock block;
    first.getStateInformation (block);

    // The block is loaded into the processor that wrote it and into a fresh one.
    for (auto* target : { &first, new TaloqAudioProcessor() })
    {
        // Only the fresh processor is owned and deleted at the end of its pass; `first` lives on
        // the stack.
        std::unique_ptr<TaloqAudioProcessor> owner (target == &first ? nullptr : target);
        target->setStateInformation (block.getData(), (int) block.getSize());

        for (const auto& [id, v] : settings)
            EXPECT_FLOAT_EQ (value (*target, id), value (first, id)) << id;

        // Loading does not set the live trim. It fills the restore slots and posts `restoreStored`
        // for the audio thread to act on.
        EXPECT_FLOAT_EQ (target->restoredMatchTrimDb.load(), -4.5f);
        EXPECT_TRUE (target->restoredMatchActive.load());
        EXPECT_EQ (target->matchCommand.load(), (int) MatchCommand::restoreStored);
    }
}

TEST (SavedState, MigratesOlderVersions)
{
    struct Case
    {
        const char* name;
        juce::String rootAttributes;
        juce::String children;
        std::vector<std::pair<const char*, float>> expected;
    };

    // Worked folds: version 4 adds `postClipGain` into `loudness` and clamps to [-6, 24], so 20 +
    // 9 = 29 reads as 24, and -5 + -3 = -8 reads as -6. A version that is not a number gets both
    // migrations like an old one: 2 + 1 = 3, with WARMTH reset. Version 9 is newer than 7 and is
    // left untouched.
    const Case cases[] = {
        { "no version reads as 1: WARMTH reset", "", param ("smile", 40.0f) + param ("loudness", 5.0f),
          { { "smile", 0.0f }, { "loudness", 5.0f } } },
        { "version 4 folds the legacy drive into loudness, clamped at 24", "taloqMirelStateVersion=\"4\"",
          param ("loudness", 20.0f) + param ("postClipGain", 9.0f), { { "loudness", 24.0f }, { "postClipGain", 0.0f } } },
        { "version 4 clamps the fold at -6", "taloqMirelStateVersion=\"4\"",
          param ("loudness", -5.0f) + param ("postClipGain", -3.0f), { { "loudness", -6.0f }, { "postClipGain", 0.0f } } },
        { "version 4 without the legacy drive", "taloqMirelStateVersion=\"4\"", param ("loudness", 3.0f),
          { { "loudness", 3.0f }, { "postClipGain", 0.0f } } },
        { "version 4 without either drive", "taloqMirelStateVersion=\"4\"", param ("smile", 10.0f),
          { { "loudness", 0.0f }, { "postClipGain", 0.0f }, { "smile", 0.0f } } },
        { "version 6 keeps the drives but resets WARMTH", "taloqMirelStateVersion=\"6\"",
          param ("loudness", 4.0f) + param ("postClipGain", 2.0f) + param ("smile", 40.0f),
          { { "loudness", 4.0f }, { "postClipGain", 2.0f }, { "smile", 0.0f } } },
        { "version 7 keeps WARMTH", "taloqMirelStateVersion=\"7\"", param ("smile", 40.0f), { { "smile", 40.0f } } },
        { "a version that is no number gets both migrations", "taloqMirelStateVersion=\"abc\"",
          param ("loudness", 2.0f) + param ("postClipGain", 1.0f) + param ("smile", 40.0f),
          { { "loudness", 3.0f }, { "postClipGain", 0.0f }, { "smile", 0.0f } } },
        { "a newer version gets none", "taloqMirelStateVersion=\"9\"",
          param ("loudness", 2.0f) + param ("postClipGain", 1.0f) + param ("smile", 40.0f),
          { { "loudness", 2.0f }, { "postClipGain", 1.0f }, { "smile", 40.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TaloqAudioProcessor p;
        // A fresh processor per case, so only the document decides the values checked.
        load (p, document (c.rootAttributes, c.children));

        for (const auto& [id, v] : c.expected)
            EXPECT_NEAR (value (p, id), v, 1.0e-4f) << id;
    }
}

TEST (SavedState, MissingChildrenTakeTheirLoadValues)
{
    TaloqAudioProcessor p;
    // Values away from the load values, so the test shows that the load overwrites them.
    setValue (p, "punch", 10.0f);
    setValue (p, "clarity", 90.0f);
    setValue (p, "ceiling", -1.5f);
    setValue (p, "outputMode", 1.0f);

    // A version 7 document that names only WARMTH and has a ceiling child without a value.
    load (p, document ("taloqMirelStateVersion=\"7\"", param ("smile", 20.0f)));

    // Stages the document does not mention load at 0 (not their layout defaults), GLUE and
    // CLARITY at 50 %.
    const std::pair<const char*, float> expected[] = {
        { "smile", 20.0f }, { "space", 0.0f }, { "compression", 0.0f }, { "punch", 50.0f }, { "ceilingMode", 0.0f },
        { "outputMode", 0.0f }, { "focus", 0.0f }, { "clarity", 50.0f },
    };

    for (const auto& [id, v] : expected)
        EXPECT_FLOAT_EQ (value (p, id), v) << id;

    // `ceiling` has no load value: it keeps what it had.
    EXPECT_NEAR (value (p, "ceiling"), -1.5f, 1.0e-6f);

    // A ceiling child without a value attribute takes the layout default.
    load (p, document ("taloqMirelStateVersion=\"7\"", "<PARAM id=\"ceiling\"/>"));
    // The document names `ceiling` but gives no value, so it falls back to the layout default
    // rather than keeping -1.5.
    EXPECT_NEAR (value (p, "ceiling"), -0.3f, 1.0e-6f);
}

TEST (SavedState, HandsTheMatchToTheAudioThread)
{
    struct Case
    {
        const char* name;
        juce::String attributes;
        float trim;
        bool active;
    };

    const Case cases[] = {
        { "match on at -4.5 dB", "matchTrimDb=\"-4.5\" matchActive=\"1\"", -4.5f, true },
        { "an out-of-range trim is handed over unchanged", "matchTrimDb=\"40\" matchActive=\"1\"", 40.0f, true },
        { "match off with a trim", "matchTrimDb=\"-2\" matchActive=\"0\"", -2.0f, false },
        { "a trim that is no number counts as absent", "matchTrimDb=\"nan\" matchActive=\"1\"", 0.0f, true },
        { "an infinite trim counts as absent", "matchTrimDb=\"-inf\" matchActive=\"1\"", 0.0f, true },
        { "neither attribute switches the match off", "", 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TaloqAudioProcessor p;
        // The slots start opposite to each case, and the command starts at `start`, so all three
        // must be written by the load.
        p.restoredMatchTrimDb.store (99.0f);
        p.restoredMatchActive.store (! c.active);
        p.matchCommand.store ((int) MatchCommand::start);

        load (p, document ("taloqMirelStateVersion=\"7\" " + c.attributes, param ("smile", 0.0f)));

        EXPECT_FLOAT_EQ (p.restoredMatchTrimDb.load(), c.trim);
        EXPECT_EQ (p.restoredMatchActive.load(), c.active);
        EXPECT_EQ (p.matchCommand.load(), (int) MatchCommand::restoreStored);
    }
}

// The loaded tree is kept as the document: unknown attributes and children stay. Known root
// attributes are overwritten with the live match, the version is raised to 7, and the absent
// `matchTrimDb` is added at the end.
TEST (SavedState, LoadedDocumentKeepsItsExtrasAndTheWriterUpdatesInPlace)
{
    TaloqAudioProcessor p;
    load (p, document ("extra=\"x\" matchActive=\"1\" taloqMirelStateVersion=\"6\"",
                       param ("smile", 0.0f) + "<PARAM id=\"retired\" value=\"3\"/>"));

    p.matchActive.store (false);
    p.matchTrimDb.store (1.5f);

    auto xml = savedXml (p);
    ASSERT_NE (xml, nullptr);

    // Root attributes keep the loaded order; the three known ones are rewritten, the missing one
    // appended.
    ASSERT_EQ (xml->getNumAttributes(), 4);
    EXPECT_EQ (xml->getAttributeName (0), "extra");
    EXPECT_EQ (xml->getAttributeName (1), "matchActive");
    EXPECT_EQ (xml->getAttributeValue (1), "0");
    EXPECT_EQ (xml->getAttributeName (2), "taloqMirelStateVersion");
    EXPECT_EQ (xml->getAttributeValue (2), "7");
    EXPECT_EQ (xml->getAttributeName (3), "matchTrimDb");
    EXPECT_DOUBLE_EQ (xml->getAttributeValue (3).getDoubleValue(), 1.5);

    // The unknown child survives, and every parameter has its child.
    bool foundRetired = false;
    for (auto* child : xml->getChildIterator())
        foundRetired |= child->getStringAttribute ("id") == "retired";
    EXPECT_TRUE (foundRetired);

    // Every parameter gets a child, even though the loaded document named only `smile`.
    for (auto* id : ParamIDs::all)
        EXPECT_NE (xml->getChildByAttribute ("id", id), nullptr) << id;
}

TEST (SavedState, RootTagMatchesWithoutRegardToCase)
{
    TaloqAudioProcessor p;
    // A lower-case root with no XML header still loads.
    load (p, "<taloq_mirel_params taloqMirelStateVersion=\"7\">" + param ("space", 12.0f) + "</taloq_mirel_params>");
    EXPECT_FLOAT_EQ (value (p, "space"), 12.0f);
}

TEST (SavedState, LengthFieldLongerThanTheDataIsTolerated)
{
    TaloqAudioProcessor p;
    auto block = blockFromText (document ("taloqMirelStateVersion=\"7\"", param ("space", 12.0f)));
    auto* bytes = static_cast<unsigned char*> (block.getData());
    juce::ByteOrder::littleEndianInt (bytes + 4);
    // A length four times the whole block: the reader must not depend on the field fitting the
    // data.
    const juce::uint32 longer = (juce::uint32) block.getSize() * 4;
    std::memcpy (bytes + 4, &longer, 4);

    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (value (p, "space"), 12.0f);
}

TEST (SavedState, RejectedBlocksChangeNothing)
{
    // Were it accepted, this document would switch the match off with a trim of -7 dB.
    const auto valid = blockFromText (document ("taloqMirelStateVersion=\"7\" matchTrimDb=\"-7\" matchActive=\"0\"", param ("space", 12.0f)));

    auto withLength = [&] (juce::int32 length)
    {
        auto b = valid;
        // Overwrites the length field, bytes 4 to 7.
        std::memcpy (static_cast<char*> (b.getData()) + 4, &length, 4);
        return b;
    };

    auto withMagic = [&] (juce::uint32 magic)
    {
        auto b = valid;
        std::memcpy (b.getData(), &magic, 4);
        return b;
    };

    // A fixed seed gives the same noise on every run.
    juce::Random random (1234);
    juce::MemoryBlock noise (512);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };

    // The cases range from too short, a bad header or a bad length (zero, negative, or top bit
    // set), through broken XML and a foreign root tag, to random bytes and plain text.
    const Case cases[] = {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", withMagic (0x21324357) },
        { "zero length", withLength (0) },
        { "negative length", withLength (-5) },
        { "top bit set", withLength ((juce::int32) 0x80000010) },
        { "malformed XML", blockFromText ("<TALOQ_MIREL_PARAMS taloqMirelStateVersion=\"7\"><PARAM id=\"space\"") },
        { "foreign root", blockFromText ("<?xml version=\"1.0\"?> <OTHER_PLUGIN><PARAM id=\"space\" value=\"3\"/></OTHER_PLUGIN>") },
        { "random bytes", noise },
        { "text only", blockFromText ("hello") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TaloqAudioProcessor p;
        setValue (p, "space", 44.0f);

        // The match as an earlier load left it once the audio thread took the command: on at
        // -4.5 dB, with the restore slots still holding what that load handed over.
        p.matchActive.store (true);
        p.matchTrimDb.store (-4.5f);
        p.restoredMatchActive.store (true);
        p.restoredMatchTrimDb.store (-4.5f);

        juce::MemoryBlock before;
        p.getStateInformation (before);

        p.setStateInformation (c.block.getData(), (int) c.block.getSize());

        juce::MemoryBlock after;
        p.getStateInformation (after);
        // Comparing whole saved blocks covers every parameter and both match attributes at once.
        EXPECT_EQ (before, after);
        EXPECT_EQ (p.matchCommand.load(), 0);
        EXPECT_TRUE (p.restoredMatchActive.load());
        EXPECT_EQ (p.restoredMatchTrimDb.load(), -4.5f);
        EXPECT_TRUE (p.matchActive.load());
        EXPECT_EQ (p.matchTrimDb.load(), -4.5f);
    }

    // The same document, intact, is accepted and does hand its match over.
    TaloqAudioProcessor accepted;
    // Set to true beforehand, so reading false afterwards shows the document's `matchActive="0"`
    // was handed over.
    accepted.restoredMatchActive.store (true);
    accepted.setStateInformation (valid.getData(), (int) valid.getSize());
    EXPECT_EQ (accepted.matchCommand.load(), (int) MatchCommand::restoreStored);
    EXPECT_FALSE (accepted.restoredMatchActive.load());
    EXPECT_EQ (accepted.restoredMatchTrimDb.load(), -7.0f);

    TaloqAudioProcessor p;
    // Null data with a non-zero size must also be rejected and post no command.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (p.matchCommand.load(), 0);
}

TEST (SavedState, EnsureParamChildAddsOnlyWhenMissing)
{
    juce::ValueTree tree ("ROOT");
    juce::ValueTree other ("OTHER");
    other.setProperty ("id", "space", nullptr);
    tree.appendChild (other, nullptr);

    // An existing child with id `space` counts even though its type is not PARAM, so nothing is
    // added and that child gets no value.
    ensureParamChild (tree, "space", 5.0f);
    ensureParamChild (tree, "focus", 2.5f);
    // Ids compare case-sensitively, so `Focus` is a new child, appended after `focus` in call
    // order.
    ensureParamChild (tree, "Focus", 1.0f); // ids compare exactly

    ASSERT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "OTHER");
    EXPECT_FALSE (tree.getChild (0).hasProperty ("value"));
    EXPECT_EQ (tree.getChild (1).getType().toString(), "PARAM");
    EXPECT_EQ (tree.getChild (1)["id"].toString(), "focus");
    EXPECT_TRUE (tree.getChild (1)["value"].isDouble());
    EXPECT_DOUBLE_EQ ((double) tree.getChild (1)["value"], 2.5);
    EXPECT_EQ (tree.getChild (2)["id"].toString(), "Focus");
}

TEST (SavedState, NonFiniteValuesCountAsAbsent)
{
    TaloqAudioProcessor p;
    // Set away from the default, so the test shows that damaged values take the layout default,
    // not the previous value.
    setValue (p, "space", 80.0f);

    // `1e999` is beyond the double range and reads as infinite. The two drives therefore count as
    // absent and fold to 0 + 0.
    load (p, document ("taloqMirelStateVersion=\"4\"",
                       "<PARAM id=\"loudness\" value=\"inf\"/><PARAM id=\"postClipGain\" value=\"-1e999\"/>"
                       "<PARAM id=\"space\" value=\"nan\"/><PARAM id=\"focus\" value=\"1e999\"/>"));

    // The drives fold to 0 + 0, and the damaged values fall back to the layout defaults.
    EXPECT_FLOAT_EQ (value (p, "loudness"), 0.0f);
    EXPECT_FLOAT_EQ (value (p, "postClipGain"), 0.0f);
    EXPECT_FLOAT_EQ (value (p, "space"), 30.0f);
    EXPECT_FLOAT_EQ (value (p, "focus"), 50.0f);

    for (auto* id : ParamIDs::all)
        EXPECT_TRUE (std::isfinite (value (p, id))) << id;
}

TEST (SavedState, TextMustBeWellFormedUtf8)
{
    // Non-ASCII text in a valid encoding loads.
    {
        TaloqAudioProcessor p;
        load (p, document ("taloqMirelStateVersion=\"7\" note=\"t\xc3\xa9l\xc3\xa9\"", param ("space", 12.0f)));
        EXPECT_FLOAT_EQ (value (p, "space"), 12.0f);
        // A valid document with no match attributes still posts `restoreStored`, which here
        // switches the match off.
        EXPECT_EQ (p.matchCommand.load(), (int) MatchCommand::restoreStored);
    }

    // A document that stops inside a multi-byte sequence, or holds a stray continuation byte,
    // is not a document.
    const char* damaged[] = { "\xe2\x82", "\x80", "\xc0\xaf", "\xed\xa0\x80", "\xf5\x80\x80\x80" };

    for (auto* tail : damaged)
    {
        // Built as raw bytes: a juce::String would clean the damage on the way.
        const auto text = document ("taloqMirelStateVersion=\"7\"", param ("space", 12.0f)).toStdString() + tail;
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.flush();

        TaloqAudioProcessor q;
        setValue (q, "space", 44.0f);
        q.setStateInformation (block.getData(), (int) block.getSize());
        // Rejected: `space` keeps the 44 set before the load, and no command is posted.
        EXPECT_FLOAT_EQ (value (q, "space"), 44.0f);
        EXPECT_EQ (q.matchCommand.load(), 0);
    }
}

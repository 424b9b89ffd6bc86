/*
 * Tests SafeXml against the framework's own XML writer and reader, against documents a user may
 * have edited by hand, against malformed or oversized input, and against state blocks and raw
 * UTF-8. The parse helper feeds SafeXml::parse a string's bytes with their exact size, and block
 * builds a state block from a chosen magic, length and text so header and body can disagree. A
 * refusal is always checked as a null result, never as an exception.
 */
#include "processor/PluginProcessor.h"
#include "processor/SafeXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Passing the byte count rather than relying on a terminator keeps embedded NULs inside the input,
// which several refused cases depend on.
std::unique_ptr<juce::XmlElement> parse (const std::string& text)
{
    return SafeXml::parse (text.data(), text.size());
}

// Writes the two header words with MemoryOutputStream::writeInt, which is little-endian, then the
// raw text with no terminator unless the text itself carries one.
juce::MemoryBlock block (juce::uint32 magic, juce::uint32 length, const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    out.writeInt ((int) length);
    out.write (text.data(), text.size());
    return out.getMemoryBlock();
}
} // namespace

TEST (SafeXml, ReadsWhatTheFrameworkWritesAsTheFrameworkReadsIt)
{
    // Every state and file the plug-in ever wrote came from the framework's writer.
    juce::XmlElement doc ("KelvanePreset");
    // Non-ASCII text and the XML special characters in attribute values exercise escaping in the
    // writer and unescaping in the parser.
    doc.setAttribute ("name", juce::String::fromUTF8 ("CAF\xc3\x89 \xf0\x9f\x98\x80 <&> \"quoted\" 'single'"));
    doc.setAttribute ("lines", "a\nb\r\nc\td");
    // A double with many digits checks that the parsed text equals what the framework itself
    // reads, not some rounded form.
    doc.setAttribute ("freq", 109.9999771118164);
    doc.setAttribute ("voicing", "0.500,1.000,0.250");
    auto* child = doc.createNewChildElement ("UI");
    child->setAttribute ("lfoShape", "0.0000,0.0000,0.0000;1.0000,1.0000,-0.4500");
    child->createNewChildElement ("Empty");

    KelvaneProcessor p;
    p.uiState().setProperty ("presetName", juce::String::fromUTF8 ("\xe6\xb3\xa2 ~!@#$%^&*()"), nullptr);
    const auto state = p.apvts.copyState().createXml();

    // Both a hand-built document and the processor's real state go through the default and
    // single-line formats; the false argument to isEquivalentTo means attribute order must match
    // as well.
    for (const auto* original : { &doc, state.get() })
        for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
        {
            const auto text = original->toString (format).toStdString();
            const auto ours = parse (text);
            const auto theirs = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
            ASSERT_NE (ours, nullptr) << text;
            ASSERT_NE (theirs, nullptr);
            EXPECT_TRUE (ours->isEquivalentTo (theirs.get(), false)) << text;
            EXPECT_TRUE (ours->isEquivalentTo (original, false));
        }

    // And a state block as the framework's copyXmlToBinary writes it.
    juce::MemoryBlock saved;
    // The block written by getStateInformation must come back as the same tree as copyState's XML.
    p.getStateInformation (saved);
    const auto restored = SafeXml::parseStateBlock (saved.getData(), (int) saved.getSize());
    ASSERT_NE (restored, nullptr);
    EXPECT_TRUE (restored->isEquivalentTo (state.get(), false));
}

TEST (SafeXml, AcceptsWhatAHandEditedFileMayHold)
{
    // Holds a byte-order mark, a declaration, comments before and after the root, spaces around
    // '=', an upper-case entity name, decimal and hex character references, CDATA and a processing
    // instruction, all of which must be accepted.
    const auto doc = parse ("\xef\xbb\xbf<?xml version='1.0'?>\n<!-- a comment -->\n"
                            "<KelvanePreset  name = 'A &AMP; B' freq=\"&#x32;&#53;0\"\t>\n"
                            "  text, <![CDATA[ <not an element> ]]> &lt;more&gt; <?pi inside?>\n"
                            "  <!-- another --><Child x=\"&quot;&apos;\"/>\n"
                            "</KelvanePreset >\n<!-- trailing -->\n");
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->getStringAttribute ("name"), "A & B");
    EXPECT_EQ (doc->getStringAttribute ("freq"), "250");
    // Text and CDATA are dropped rather than kept as text children, so Child is the only child
    // element.
    ASSERT_EQ (doc->getNumChildElements(), 1) << "character data is dropped";
    EXPECT_EQ (doc->getChildElement (0)->getStringAttribute ("x"), "\"'");
}

TEST (SafeXml, RefusesMalformedAndHostileDocuments)
{
    std::string deep, tooDeep;
    // Wrapping 32 times gives exactly 32 nested levels; tooDeep adds a 33rd, which appears among
    // the refused cases.
    for (int i = 0; i < 32; ++i)
        deep = "<a>" + deep + "</a>";
    tooDeep = "<a>" + deep + "</a>";
    EXPECT_NE (parse (deep), nullptr) << "32 levels are read";

    std::string attributes = "<a";
    // 4096 attributes is the most accepted; adding one more puts the document among the refusals.
    for (int i = 0; i < 4096; ++i)
        attributes += " n" + std::to_string (i) + "=''";
    EXPECT_NE (parse (attributes + "/>"), nullptr) << "4096 attributes are read";

    // Each entry must parse to null: empty or blank input, unclosed or mismatched tags, bad or
    // duplicate attributes, several roots, trailing junk, unterminated markup, DTD declarations,
    // unknown or unterminated entities, bad character references, embedded NULs and invalid bytes.
    const std::string refused[] = {
        "",
        "   ",
        "<",
        "<a",
        "<a>",
        "<a></b>",
        "<a b=c/>",
        "<a b='1' b='2'/>",
        "<a b='1'c='2'/>",
        "<a b/>",
        "<1a/>",
        "<a/><b/>",
        "<a/>junk",
        "<a b='<'/>",
        "<a b='x\xff'/>",
        "<a b=\"",
        "<a b=\"\xff",
        "<a><!--</a>",
        "<a><![CDATA[</a>",
        "<a><?pi</a>",
        "<!DOCTYPE a><a/>",
        "<a><!ENTITY x 'y'></a>",
        "<a>&xx;</a>",
        "<a>&amp</a>",
        "<a b='&#0;'/>",
        "<a b='&#xD800;'/>",
        "<a b='&#x110000;'/>",
        "<a b='&#99999999999999999999;'/>",
        "<a b='&#x;'/>",
        "<a b='&#12a;'/>",
        "<a b='&#xZZ;'/>",
        std::string ("<a/>\0", 5),
        std::string ("<a b='\0'/>", 10),
        "\xfe\xff<a/>",
        tooDeep,
        attributes + " one-more=''/>",
    };
    // PrintToString shows NULs and high bytes readably in the failure message.
    for (const auto& text : refused)
        EXPECT_EQ (parse (text), nullptr) << testing::PrintToString (text);
}

TEST (SafeXml, StateBlocksAreReadAsTheFrameworkWritesThem)
{
    // The magic word the framework writes at the start of a block; changing it by one must cause a
    // refusal.
    constexpr juce::uint32 magic = 0x21324356;
    const std::string text = "<Kelvane a=\"1\"/>";
    const auto read = [] (const juce::MemoryBlock& b)
    { return SafeXml::parseStateBlock (b.getData(), (int) b.getSize()); };

    // The length counts the text without its terminating NUL.
    EXPECT_NE (read (block (magic, (juce::uint32) text.size(), text + '\0')), nullptr);
    EXPECT_NE (read (block (magic, 1000, text)), nullptr) << "a length past the block is cut to the block";
    EXPECT_NE (read (block (magic, (juce::uint32) text.size() + 1, text + std::string ("\0junk", 5))), nullptr)
        << "the text ends at its first NUL";
    EXPECT_EQ (read (block (magic, 5, text)), nullptr) << "a length that cuts the document";
    // A zero length is refused even though text follows it.
    EXPECT_EQ (read (block (magic, 0, text)), nullptr);
    // A length with the top bit set is refused, not taken as a huge count or a negative one.
    EXPECT_EQ (read (block (magic, 0x80000000u, text)), nullptr);
    EXPECT_EQ (read (block (magic + 1, (juce::uint32) text.size(), text)), nullptr);
    // A correct header followed by no text is refused.
    EXPECT_EQ (read (block (magic, (juce::uint32) text.size(), "")), nullptr);
    // A null pointer is refused even with a nonzero size, and a negative size even with valid
    // data.
    EXPECT_EQ (SafeXml::parseStateBlock (nullptr, 100), nullptr);
    EXPECT_EQ (SafeXml::parseStateBlock (text.data(), -1), nullptr);
}

TEST (SafeXml, Utf8IsCheckedStrictly)
{
    // Each pair is the input bytes and whether strict validation accepts them; the empty input
    // counts as valid.
    const std::pair<std::string, bool> cases[] = {
        { "", true },
        { "plain ASCII", true },
        { "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true },
        { "\xf4\x8f\xbf\xbf", true },
        { "\xac", false },
        { "\xc0\x80", false },
        { "\xc1\xbf", false },
        { "\xe0\x80\x80", false },
        { "\xed\xa0\x80", false },
        { "\xf0\x80\x80\x80", false },
        { "\xf4\x90\x80\x80", false },
        { "\xf5\x80\x80\x80", false },
        { "\xe2\x82", false },
        { "a\xc3", false },
        { "\xc3\x28", false },
        { "\xff", false },
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ (SafeXml::isValidUtf8 (bytes.data(), bytes.size()), valid) << testing::PrintToString (bytes);
}

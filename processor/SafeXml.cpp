/*
 * Turns untrusted bytes into a juce::XmlElement tree, or null. parse first refuses null data, any
 * NUL byte and any ill-formed UTF-8, so the Parser can decode without checking each sequence
 * again. The Parser makes one forward pass with its pointer p: document() skips the prolog,
 * element() recurses for each nested element with a depth count, and name, attributeValue and
 * reference consume the pieces. Decoded character references are written back as UTF-8 by encode.
 * parseStateBlock removes the binary header and the trailing zero before calling parse.
 */
#include "processor/SafeXml.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace SafeXml
{
namespace
{
// Far above anything the plug-in writes (a state is two levels deep, with 163 children and
// about a hundred attributes on its "UI" element), far below what could exhaust the stack or
// make the framework's per-element lists slow.
constexpr int maxDepth = 32;
// Checked after a name is inserted into the element's set of seen names, so the 4097th distinct
// attribute fails the element.
constexpr size_t maxAttributes = 4096;
// Checked before each push, so a 65537th child makes the element fail.
constexpr size_t maxChildren = 65536;

// The code point starting at p (the text is already known to be valid UTF-8); p moves past it.
juce::juce_wchar decode (const unsigned char*& p)
{
    // Worked example: for the bytes 0xc3 0xa9, extra is 1 and the mask is 0x3f >> 1 = 0x1f, giving
    // v = 3. Then (3 << 6) | 0x29 gives 0xe9.
    const unsigned c = *p++;
    if (c < 0x80)
        return (juce::juce_wchar) c;
    // isValidUtf8 has already refused lead bytes 0x80 to 0xc1 and 0xf5 and above, so these three
    // cases cover every lead byte that reaches here.
    const int extra = c >= 0xf0 ? 3 : (c >= 0xe0 ? 2 : 1);
    unsigned v = c & (0x3fu >> extra);
    for (int i = 0; i < extra; ++i)
        v = (v << 6) | (*p++ & 0x3fu);
    return (juce::juce_wchar) v;
}

// Worked example: 0x20ac takes the three-byte branch and gives 0xe2, 0x82, 0xac. reference passes
// only code points up to 0x10ffff that are not surrogates, so the four-byte branch stays in range.
void encode (juce::juce_wchar c, std::string& out)
{
    const auto u = (unsigned) c;
    if (u < 0x80)
        out += (char) u;
    else if (u < 0x800)
    {
        out += (char) (0xc0 | (u >> 6));
        out += (char) (0x80 | (u & 0x3f));
    }
    else if (u < 0x10000)
    {
        out += (char) (0xe0 | (u >> 12));
        out += (char) (0x80 | ((u >> 6) & 0x3f));
        out += (char) (0x80 | (u & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (u >> 18));
        out += (char) (0x80 | ((u >> 12) & 0x3f));
        out += (char) (0x80 | ((u >> 6) & 0x3f));
        out += (char) (0x80 | (u & 0x3f));
    }
}

// The name characters of XML 1.0, as the framework's writer and its name check know them.
bool isNameStart (juce::juce_wchar c)
{
    return c == ':' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xd6)
        || (c >= 0xd8 && c <= 0xf6) || (c >= 0xf8 && c <= 0x2ff) || (c >= 0x370 && c <= 0x37d)
        || (c >= 0x37f && c <= 0x1fff) || (c >= 0x200c && c <= 0x200d) || (c >= 0x2070 && c <= 0x218f)
        || (c >= 0x2c00 && c <= 0x2fef) || (c >= 0x3001 && c <= 0xd7ff) || (c >= 0xf900 && c <= 0xfdcf)
        || (c >= 0xfdf0 && c <= 0xfffd) || (c >= 0x10000 && c <= 0xeffff);
}

bool isNameBody (juce::juce_wchar c)
{
    // Adds digits, '-', '.' and combining marks to the start set, so "a1" is a name and "1a" is
    // not.
    return isNameStart (c) || c == '-' || c == '.' || c == 0xb7 || (c >= '0' && c <= '9') || (c >= 0x300 && c <= 0x36f)
        || (c >= 0x203f && c <= 0x2040);
}

// Only these four bytes separate tokens. Any other control byte between attributes fails the
// element.
bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Each step either advances p or returns failure, and p never moves back. Only skipPast rescans,
// by at most its terminator's length, so parsing stays linear in the input.
class Parser
{
public:
    Parser (const char* data, size_t size)
        : p (reinterpret_cast<const unsigned char*> (data))
        , end (p + size)
    {
    }

    std::unique_ptr<juce::XmlElement> document()
    {
        if (startsWith ("\xef\xbb\xbf"))
            p += 3;
        // Empty input, or a leading "<!DOCTYPE", fails here before any element is read.
        if (! skipMisc() || ! startsWith ("<"))
            return nullptr;
        auto root = element (1);
        // Only whitespace, comments and processing instructions may follow the root; any other
        // trailing byte makes the document fail.
        if (root == nullptr || ! skipMisc() || p != end)
            return nullptr;
        return root;
    }

private:
    const unsigned char* p;
    const unsigned char* const end;

    bool startsWith (const char* s) const
    {
        const size_t n = std::strlen (s);
        // The length test comes first, so memcmp never reads past end.
        return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
    }

    bool startsWithIgnoringCase (const char* s) const
    {
        const size_t n = std::strlen (s);
        if ((size_t) (end - p) < n)
            return false;
        // Only the input is lowercased, so the pattern must be written in lowercase, as every
        // entry of reference's table is.
        for (size_t i = 0; i < n; ++i)
            if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) p[i]) != (juce::juce_wchar) s[i])
                return false;
        return true;
    }

    bool skipSpace()
    {
        const auto* start = p;
        while (p < end && isSpace ((char) *p))
            ++p;
        // Reports whether anything was consumed; element uses this to require a space before each
        // attribute.
        return p != start;
    }

    // Moves past the next occurrence of the terminator; false when there is none.
    bool skipPast (const char* terminator)
    {
        const size_t n = std::strlen (terminator);
        for (; (size_t) (end - p) >= n; ++p)
            if (std::memcmp (p, terminator, n) == 0)
            {
                p += n;
                return true;
            }
        // Unterminated markup leaves p at end, so the callers' end checks fail too.
        p = end;
        return false;
    }

    // Comments and processing instructions (the XML declaration among them) skipped, or a
    // construct this reader refuses ("<!DOCTYPE", "<!ENTITY", ...).
    bool skipMarkupOtherThanElements (bool& skipped)
    {
        skipped = true;
        if (startsWith ("<!--"))
            return skipPast ("-->");
        if (startsWith ("<?"))
            return skipPast ("?>");
        skipped = false;
        // Returns false only for a "<!" construct that is not a comment. Inside content, CDATA is
        // tested before this call, so CDATA outside the root is refused here.
        return ! startsWith ("<!");
    }

    // Whitespace, comments and processing instructions outside the root element.
    bool skipMisc()
    {
        for (;;)
        {
            skipSpace();
            bool skipped = false;
            if (! skipMarkupOtherThanElements (skipped))
                return false;
            if (! skipped)
                return true;
        }
    }

    std::string name()
    {
        const auto* start = p;
        const auto* q = p;
        // decode advances the copy q, not p, so a character that cannot start a name is left
        // unconsumed and the result is empty.
        if (q < end && isNameStart (decode (q)))
        {
            p = q;
            while (p < end)
            {
                q = p;
                if (! isNameBody (decode (q)))
                    break;
                p = q;
            }
        }
        return std::string (reinterpret_cast<const char*> (start), (size_t) (p - start));
    }

    // After "&": one of the five predefined entities (in any letter case, as the framework
    // reads them) or a character reference, appended to out.
    bool reference (std::string& out)
    {
        // Matching ignores case, so "&AMP;" also yields '&'.
        static const std::pair<const char*, char> named[] = {
            { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' }
        };
        for (const auto& [text, c] : named)
        {
            const size_t n = std::strlen (text);
            if (startsWithIgnoringCase (text))
            {
                p += n;
                out += c;
                return true;
            }
        }

        if (p == end || *p != '#')
            return false;
        ++p;
        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        unsigned long code = 0;
        int digits = 0;
        // Worked example: "#x41;" reads two hex digits, giving code 0x41 with digits 2.
        for (; p < end && *p != ';'; ++p, ++digits)
        {
            const int d = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p);
            // getHexDigitValue returns 10 to 15 for letters, and a decimal reference refuses them.
            if (d < 0 || (! hex && d > 9))
                return false;
            code = code * (hex ? 16u : 10u) + (unsigned) d;
            // The value is checked after every digit, so code never grows past 0x10ffff*16+15
            // however long the digit run is.
            if (code > 0x10ffff)
                return false;
        }
        // Refuses "&#;", "&#0;", surrogate code points and a reference with no ';' before the end.
        if (p == end || digits == 0 || code == 0 || (code >= 0xd800 && code <= 0xdfff))
            return false;
        ++p;
        encode ((juce::juce_wchar) code, out);
        return true;
    }

    bool attributeValue (std::string& value)
    {
        if (p == end || (*p != '"' && *p != '\''))
            return false;
        // The closing quote must be the kind that opened, so 'a"b' is a value holding a double
        // quote.
        const unsigned char quote = *p++;
        while (p < end && *p != quote)
        {
            if (*p == '<')
                return false;
            if (*p == '&')
            {
                ++p;
                if (! reference (value))
                    return false;
            }
            else
            {
                // Bytes are copied unchanged, with no whitespace normalisation; the input is
                // already valid UTF-8.
                value += (char) *p++;
            }
        }
        if (p == end)
            return false;
        ++p;
        return true;
    }

    // At "<": the element and everything inside it.
    std::unique_ptr<juce::XmlElement> element (int depth)
    {
        // The root is depth 1, so at most 32 levels are accepted.
        if (depth > maxDepth)
            return nullptr;
        ++p;
        const auto tag = name();
        if (tag.empty())
            return nullptr;
        auto result = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (tag.data(), (int) tag.size()));

        std::set<std::string> seen;
        for (;;)
        {
            const bool spaced = skipSpace();
            if (p == end)
                return nullptr;
            if (startsWith ("/>"))
            {
                p += 2;
                return result;
            }
            if (*p == '>')
            {
                ++p;
                break;
            }
            auto attribute = name();
            // An attribute must follow whitespace, so in <a b="1"c="2"> the attribute c fails the
            // element.
            if (! spaced || attribute.empty())
                return nullptr;
            skipSpace();
            if (p == end || *p != '=')
                return nullptr;
            ++p;
            skipSpace();
            std::string value;
            // A repeated attribute name makes the whole element fail instead of overwriting the
            // first value.
            if (! attributeValue (value) || ! seen.insert (attribute).second || seen.size() > maxAttributes)
                return nullptr;
            result->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute.data(), (int) attribute.size())),
                                  juce::String::fromUTF8 (value.data(), (int) value.size()));
        }

        // Content: child elements are kept, character data is checked and dropped (the
        // plug-in's documents keep everything in attributes).
        std::vector<std::unique_ptr<juce::XmlElement>> children;
        std::string ignored;
        for (;;)
        {
            // Reaching the end before the closing tag fails the element and every enclosing one.
            if (p == end)
                return nullptr;
            if (*p == '&')
            {
                ++p;
                ignored.clear();
                if (! reference (ignored))
                    return nullptr;
                continue;
            }
            if (*p != '<')
            {
                // Ordinary character data, including a bare '>', is passed over byte by byte.
                ++p;
                continue;
            }
            if (startsWith ("</"))
            {
                p += 2;
                // The closing name must match the opening tag byte for byte; whitespace is allowed
                // only before its '>'.
                if (name() != tag)
                    return nullptr;
                skipSpace();
                if (p == end || *p != '>')
                    return nullptr;
                ++p;
                break;
            }
            // This test must come before skipMarkupOtherThanElements, which refuses every other
            // "<!".
            if (startsWith ("<![CDATA["))
            {
                if (! skipPast ("]]>"))
                    return nullptr;
                continue;
            }
            bool skipped = false;
            if (! skipMarkupOtherThanElements (skipped))
                return nullptr;
            if (skipped)
                continue;
            // Failure anywhere inside a child fails this element too.
            auto child = element (depth + 1);
            if (child == nullptr || children.size() == maxChildren)
                return nullptr;
            children.push_back (std::move (child));
        }

        // The framework appends by walking its list; prepending in reverse keeps this linear.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            result->prependChildElement (it->release());
        return result;
    }
};
} // namespace

// Worked examples: 0xe0 0x80 0x80 decodes to 0, below its minimum of 0x800, so the overlong form
// is refused. 0xed 0xa0 0x80 decodes to 0xd800, a surrogate, and is refused. Lead bytes 0xc0 and
// 0xc1 could only give overlong forms and are refused outright.
bool isValidUtf8 (const char* data, size_t size)
{
    const auto* s = reinterpret_cast<const unsigned char*> (data);
    const auto* const end = s + size;
    while (s < end)
    {
        const unsigned c = *s;
        if (c < 0x80)
        {
            ++s;
            continue;
        }
        int extra;
        unsigned minimum;
        if (c >= 0xc2 && c <= 0xdf)
            extra = 1, minimum = 0x80;
        else if (c >= 0xe0 && c <= 0xef)
            extra = 2, minimum = 0x800;
        else if (c >= 0xf0 && c <= 0xf4)
            extra = 3, minimum = 0x10000;
        else
            return false;
        // end - s counts the lead byte too, so a sequence needs more than extra bytes left.
        if (end - s <= extra)
            return false;
        // The mask keeps 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes.
        unsigned v = c & (0x3fu >> extra);
        for (int i = 1; i <= extra; ++i)
        {
            if ((s[i] & 0xc0) != 0x80)
                return false;
            v = (v << 6) | (s[i] & 0x3fu);
        }
        if (v < minimum || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff))
            return false;
        s += extra + 1;
    }
    return true;
}

bool isValidUtf8 (const juce::String& text)
{
    return isValidUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

std::unique_ptr<juce::XmlElement> parse (const char* data, size_t size)
{
    // A NUL byte anywhere is refused. Non-null empty input passes the checks, then fails in
    // document.
    if (data == nullptr || std::memchr (data, 0, size) != nullptr || ! isValidUtf8 (data, size))
        return nullptr;
    return Parser (data, size).document();
}

std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!", as copyXmlToBinary writes it
    // The eight-byte header is two little-endian 32-bit words, and at least one byte of text must
    // follow it.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return nullptr;
    const auto length = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length == 0 || length > (juce::uint32) std::numeric_limits<int>::max())
        return nullptr;

    const auto* text = static_cast<const char*> (data) + 8;
    // The stated length is trusted only as far as the block's real bytes go. A length of 100 in a
    // 50-byte block gives a size of 42.
    size_t size = std::min ((size_t) length, (size_t) sizeInBytes - 8);
    // Cutting at the first NUL drops the trailing zero byte, which parse would otherwise refuse.
    if (const auto* nul = static_cast<const char*> (std::memchr (text, 0, size)))
        size = (size_t) (nul - text);
    return parse (text, size);
}

} // namespace SafeXml

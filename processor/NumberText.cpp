#include "processor/NumberText.h"

#include <string>

namespace NumberText
{
namespace
{
constexpr size_t maxExponentDigits = 4;

// The leading number of a text, split where the framework's readers look.
struct Scan
{
    std::string prefix; // the number with its exponent limited
    bool exponentLimited = false; // the exponent had more digits than the framework can take
    bool negativeIntOverflow = false; // "-" and an integer part of 2^31 or more
};

bool isBlank (char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}
bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

Scan scan (const juce::String& text)
{
    Scan s;
    const char* p = text.toRawUTF8();
    while (isBlank (*p))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        s.prefix += *p++;

    // "nan" and "inf" read as the framework reads them.
    for (const char* word : { "nan", "inf" })
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) p[0]) == word[0]
            && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) p[1]) == word[1]
            && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) p[2]) == word[2])
        {
            s.prefix += word;
            return s;
        }

    // The integer part, as an integer reader sees it.
    std::string integerDigits;
    for (; isDigit (*p); ++p)
    {
        s.prefix += *p;
        if (! integerDigits.empty() || *p != '0')
            integerDigits += *p;
    }
    s.negativeIntOverflow = negative
        && (integerDigits.size() > 10 || (integerDigits.size() == 10 && integerDigits.compare ("2147483648") >= 0));

    if (*p == '.')
        for (s.prefix += *p++; isDigit (*p); ++p)
            s.prefix += *p;

    if (*p == 'e' || *p == 'E')
    {
        const char* q = p + 1;
        std::string sign;
        if (*q == '-' || *q == '+')
            sign = *q++;
        std::string digits;
        for (; isDigit (*q); ++q)
            if (! digits.empty() || *q != '0')
                digits += *q;
        if (isDigit (q[-1]))
        {
            s.exponentLimited = digits.size() > maxExponentDigits;
            s.prefix += "e" + sign
                + (s.exponentLimited ? std::string (maxExponentDigits, '9') : (digits.empty() ? "0" : digits));
        }
    }
    return s;
}
} // namespace

double leading (const juce::String& text)
{
    return juce::String (scan (text).prefix).getDoubleValue();
}

juce::String safe (const juce::String& text)
{
    const auto s = scan (text);
    if (s.negativeIntOverflow)
        return "-2147483647";
    if (s.exponentLimited)
        return juce::String (s.prefix);
    return text;
}

} // namespace NumberText

#include "processor/HandoverText.h"
#include "processor/NumberText.h"
#include "processor/SafeXml.h"

#include <cmath>

namespace HandoverText
{

namespace
{
// More points than the LFO screen can place (inner points stay 0.001 apart): such a text is
// not a shape, and tokenising and rasterising it would only cost time.
constexpr int maxLfoPoints = 4096;

// The framework's tokeniser takes its text's UTF-8 on trust: a text that is not valid, or
// that holds more separators than a shape or voicing can have, is refused before it.
bool acceptable (const juce::String& text, juce::juce_wchar separator, int maxSeparators)
{
    if (! SafeXml::isValidUtf8 (text))
        return false;
    int count = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == separator && ++count > maxSeparators)
            return false;
    return true;
}
} // namespace

kv::LfoShape parseLfoShape (const juce::String& text)
{
    if (text.isEmpty() || ! acceptable (text, ';', maxLfoPoints))
        return kv::LfoShape::defaultShape();

    juce::StringArray tokens;
    tokens.addTokens (text, ";", "");

    kv::LfoShape shape;
    for (const auto& token : tokens)
    {
        juce::StringArray parts;
        parts.addTokens (token, ",", "");
        if (parts.size() != 3)
            continue;
        const auto x = (float) NumberText::leading (parts[0]), y = (float) NumberText::leading (parts[1]),
                   curve = (float) NumberText::leading (parts[2]);
        if (! std::isfinite (x) || ! std::isfinite (y) || ! std::isfinite (curve))
            continue;
        shape.points.push_back ({ x, juce::jlimit (0.0f, 1.0f, y), juce::jlimit (-1.0f, 1.0f, curve) });
    }

    if (shape.points.size() < 2)
        return kv::LfoShape::defaultShape();
    shape.points.front().x = 0.0f;
    shape.points.back().x = 1.0f;
    return shape;
}

juce::String lfoShapeToText (const kv::LfoShape& shape)
{
    juce::StringArray points;
    for (const auto& p : shape.points)
        points.add (juce::String (p.x, 4) + "," + juce::String (p.y, 4) + "," + juce::String (p.curve, 4));
    return points.joinIntoString (";");
}

std::array<float, kv::kVoicingPoints> parseVoicing (const juce::String& text)
{
    std::array<float, kv::kVoicingPoints> levels;
    levels.fill (1.0f);
    if (! acceptable (text, ',', kv::kVoicingPoints - 1))
        return levels;

    juce::StringArray tokens;
    tokens.addTokens (text, ",", "");
    if (tokens.size() != kv::kVoicingPoints)
        return levels;

    std::array<float, kv::kVoicingPoints> parsed;
    for (int i = 0; i < kv::kVoicingPoints; ++i)
    {
        const auto v = (float) NumberText::leading (tokens[i]);
        if (! std::isfinite (v))
            return levels;
        parsed[(size_t) i] = juce::jlimit (0.0f, 1.0f, v);
    }
    return parsed;
}

} // namespace HandoverText

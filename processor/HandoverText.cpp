#include "processor/HandoverText.h"

#include <cmath>

namespace HandoverText
{

kv::LfoShape parseLfoShape(const juce::String& text)
{
    if (text.isEmpty())
        return kv::LfoShape::defaultShape();

    juce::StringArray tokens;
    tokens.addTokens(text, ";", "");

    kv::LfoShape shape;
    for (const auto& token : tokens)
    {
        juce::StringArray parts;
        parts.addTokens(token, ",", "");
        if (parts.size() != 3)
            continue;
        const float x = parts[0].getFloatValue(), y = parts[1].getFloatValue(), curve = parts[2].getFloatValue();
        if (! std::isfinite(x) || ! std::isfinite(y) || ! std::isfinite(curve))
            continue;
        shape.points.push_back({ x, juce::jlimit(0.0f, 1.0f, y), juce::jlimit(-1.0f, 1.0f, curve) });
    }

    if (shape.points.size() < 2)
        return kv::LfoShape::defaultShape();
    shape.points.front().x = 0.0f;
    shape.points.back().x = 1.0f;
    return shape;
}

juce::String lfoShapeToText(const kv::LfoShape& shape)
{
    juce::StringArray points;
    for (const auto& p : shape.points)
        points.add(juce::String(p.x, 4) + "," + juce::String(p.y, 4) + "," + juce::String(p.curve, 4));
    return points.joinIntoString(";");
}

std::array<float, kv::kVoicingPoints> parseVoicing(const juce::String& text)
{
    std::array<float, kv::kVoicingPoints> levels;
    levels.fill(1.0f);

    juce::StringArray tokens;
    tokens.addTokens(text, ",", "");
    if (tokens.size() != kv::kVoicingPoints)
        return levels;

    std::array<float, kv::kVoicingPoints> parsed;
    for (int i = 0; i < kv::kVoicingPoints; ++i)
    {
        const float v = tokens[i].getFloatValue();
        if (! std::isfinite(v))
            return levels;
        parsed[(size_t) i] = juce::jlimit(0.0f, 1.0f, v);
    }
    return parsed;
}

} // namespace HandoverText

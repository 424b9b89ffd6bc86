#pragma once

// Helpers shared by the widget tests that drive real parameters: gesture counting,
// depths in their own range, and colour checks on painted pixels.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace uitest
{
// Counts the gestures and value changes that reach a parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p)
        : param (p)
    {
        param.addListener (this);
    }
    ~GestureCounter() override { param.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& param;
    int begins = 0, ends = 0, changes = 0;
};

inline float plainValue (const juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getValue());
}

inline void setPlain (juce::RangedAudioParameter& p, float v)
{
    p.setValueNotifyingHost (p.convertTo0to1 (v));
}

// Hue families of the palette, judged on the unpremultiplied colour of a visible pixel.
inline bool looksAmber (juce::Colour c)
{
    return c.getAlpha() > 100 && c.getRed() > 200 && c.getGreen() > 120 && c.getGreen() < 215 && c.getBlue() < 110;
}

inline bool looksCyan (juce::Colour c)
{
    return c.getAlpha() > 100 && c.getRed() < 140 && c.getGreen() > 170 && c.getBlue() > 200;
}

inline bool looksPhosphor (juce::Colour c)
{
    return c.getAlpha() > 100 && c.getGreen() > 200 && c.getRed() < 200 && c.getBlue() < 160;
}

// The most opaque pixel inside an area given in component units, leaving out the pixels
// closer than `radius` to `awayFrom` (a dial drawn next to the text, say).
inline juce::Colour mostOpaque (const juce::Image& img, float scale, juce::Rectangle<float> area,
                                juce::Point<float> awayFrom = {}, float radius = 0.0f)
{
    juce::Colour best = juce::Colours::transparentBlack;
    const auto px = (area * scale).getSmallestIntegerContainer().getIntersection (img.getBounds());
    for (int y = px.getY(); y < px.getBottom(); ++y)
        for (int x = px.getX(); x < px.getRight(); ++x)
        {
            const juce::Point<float> at (((float) x + 0.5f) / scale, ((float) y + 0.5f) / scale);
            if (at.getDistanceFrom (awayFrom) < radius)
                continue;
            if (const auto c = img.getPixelAt (x, y); c.getAlpha() > best.getAlpha())
                best = c;
        }
    return best;
}
} // namespace uitest

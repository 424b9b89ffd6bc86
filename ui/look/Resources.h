#pragma once

// Fonts and pictures embedded in the plug-in. Everything is looked up by resource
// name, decoded on first use and kept for the life of the process; a null image or
// typeface means the resource is missing and callers draw their stand-by shapes.

#include <juce_graphics/juce_graphics.h>

namespace kvui
{
// The typeface made from an embedded font file, or null when the resource is
// missing or is not a whole font.
juce::Typeface::Ptr loadTypeface (const char* resourceName);

// The same from bytes in memory (copied by the framework); null for anything that is
// not a complete TrueType or OpenType font.
juce::Typeface::Ptr typefaceFromBytes (const void* data, size_t size);

// The one font of the interface: embedded JetBrains Mono Bold or Medium at `height`,
// or the framework's sans-serif when the font resource is missing.
juce::Font font (float height, bool bold);

// An embedded picture decoded through the framework's image cache (keyed by the
// resource's address); null when the name is unknown or the bytes do not decode.
juce::Image loadImage (const char* resourceName);

// Load-once accessors.
const juce::Typeface::Ptr& typefaceBold();
const juce::Typeface::Ptr& typefaceMedium();
const juce::Image& background();
const juce::Image& knobCap();
const juce::Image& keySwitchImage();
const juce::Image& specimenSprite();

// 0 (and below) closed cover, 1 open cover, 2 (and above) pressed button.
const juce::Image& launchImage (int index);

// Key caps: grey when unlit, the lit cap, or its red copy when lit and red.
const juce::Image& keyImage (bool lit, bool red);

// A red copy of a lit key cap: every pixel keeps its alpha and takes hue 0.995,
// 1.1 x its saturation (at most 1) and 0.92 x its brightness. Null for a null image.
juce::Image redKeyCapFrom (const juce::Image& litCap);
} // namespace kvui

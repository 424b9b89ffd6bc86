#pragma once

// Pixel work behind the specimen tube. The tube repaints its liquid with every new frame of
// the specimen and on every refresh of a lightning flash, for as long as it can be seen, so
// everything that lies inside the liquid (specimen, flash wash, bubbles, glass sheen and
// tint) is composed at device resolution by these loops and reaches the screen as one
// untransformed blit.
//
// All images are premultiplied ARGB. Compositing is "source over" with the framework's
// own rounding (destination x (256 - source alpha) >> 8), so a layer composed here is
// the picture the framework would draw from the same pieces.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace kvui::tubelayer
{
// Per picture row, the first and last column that is not transparent (last < first: an
// empty row). Lets the loops skip the picture's clear parts.
using RowSpans = std::vector<std::pair<std::int16_t, std::int16_t>>;

// The extent of every row of a premultiplied ARGB picture (nothing for other pictures).
void findRowSpans (const juce::Image& picture, RowSpans& spans);

// Where each layer pixel finds its specimen colour: the pixel's centre (u + 0.5, v + 0.5)
// mapped by `layerToPicture` gives picture coordinates before the strip shifts. The picture
// is cut into horizontal strips of `stripRows` picture rows (0: one strip), and strip k is
// drawn `shifts[k]` picture columns to the right of its place.
struct PictureMap
{
    juce::AffineTransform layerToPicture;
    float stripRows = 0.0f;
    std::vector<float> shifts;
    const RowSpans* rowSpans = nullptr; // optional, of the picture
};

// The liquid at device resolution: the composed picture, and a scratch buffer for what
// lies between the specimen and the glass (the bubbles), which is kept clear outside
// what was drawn into it since the last composition.
class Layer
{
public:
    // Both buffers get this size (cleared when it changes).
    void setSize (int width, int height);

    int getWidth() const noexcept { return out.getWidth(); }
    int getHeight() const noexcept { return out.getHeight(); }

    // Draws `sprite` into the bubble buffer with its centre at `centre` (layer pixels),
    // scaled by (scaleX, scaleY) about its centre, sampled bilinearly.
    void stamp (const juce::Image& sprite, juce::Point<float> centre, float scaleX, float scaleY);

    // The bubble buffer for drawing through the framework; `area` (layer pixels) must
    // contain everything drawn.
    juce::Image& bubbleCanvas (juce::Rectangle<int> area);

    // For every pixel: overlay over (bubbles over (wash over specimen)). The specimen is
    // sampled bilinearly from `picture` (transparent outside it; null: none), `wash` is a
    // uniform colour and `overlayRow` one row of the layer's width repeated down the
    // layer (null: none). Clears the bubble buffer.
    // Given an opaque ARGB picture `below` of the layer's size, all of it is then laid over
    // `below` as the framework blends a picture over the window: every pixel is opaque and
    // shows what the window would have shown with the layer blended over those pixels.
    void compose (const juce::Image& picture, const PictureMap&, juce::PixelARGB wash, const juce::Image& overlayRow,
                  const juce::Image& below = {});

    // The last composition.
    const juce::Image& picture() const noexcept { return out; }

private:
    void touch (juce::Rectangle<int> area);

    juce::Image out, bubbles;
    std::vector<std::pair<int, int>> dirty; // per row: the columns drawn in `bubbles`, [first, end)
    std::vector<std::uint32_t> gather[6]; // one row of texels and weights, for the blending loop
    std::vector<std::int32_t> fixedShifts; // the strips' shifts in 16.16
    std::vector<std::uint32_t> padded; // two sprite rows with a clear border, for stamp
};

// One row of `tint` over the middle row of `glass` (of any height), for compose.
void overlayRow (const juce::Image& glass, juce::Colour tint, juce::Image& row);
} // namespace kvui::tubelayer

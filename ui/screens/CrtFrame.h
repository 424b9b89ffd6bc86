#pragma once

// Pixel loops that compose the response screen's frame at device resolution: the screen
// repaints on every frame, and laying its full-size layers over one another through the
// framework's renderer cost several passes of per-pixel blending. Here each layer is laid
// over the frame in one tight loop, and the frame reaches the window as one picture.
// All pictures are premultiplied ARGB.

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace kvui::crtframe
{
// `frame` becomes a copy of `source` (same size).
void copy (juce::Image& frame, const juce::Image& source);

// Where a picture is not fully transparent: runs of columns per row (gaps shorter than a
// few pixels are bridged). Found once when a layer is drawn, so that laying it over the
// frame skips what it does not touch (the middle of the glass, the space above the trace).
struct Coverage
{
    std::vector<int> firstRun; // per row, then one past the last row
    std::vector<std::pair<int, int>> runs; // [start, end) columns
    int width = 0, height = 0;

    static Coverage of (const juce::Image&);
    // Where a picture is not fully opaque (a shape's corners and partly covered edges).
    static Coverage notOpaque (const juce::Image&);

    // True when it was found for a picture of `image`'s size.
    bool fits (const juce::Image& image) const;
};

// `image` made fully transparent where `drawn` (a coverage of its present pixels) says it is
// not; all of it when `drawn` does not fit it.
void clear (juce::Image& image, const Coverage& drawn);

// `frame` laid over the opaque picture `below` (same size) along `coverage`, with the
// framework's own blend: the pixels the window shows where the frame is blended over `below`.
// Where `coverage` holds every pixel of `frame` that is not opaque, `frame` is opaque after it.
void overBelow (juce::Image& frame, const juce::Image& below, const Coverage& coverage);

// `layer` laid over `frame` with its top left at device pixel (dx, dy), at `opacity` (0..1);
// with a coverage of the layer, only where it covers.
void over (juce::Image& frame, const juce::Image& layer, int dx, int dy, float opacity);
void over (juce::Image& frame, const juce::Image& layer, const Coverage&, int dx, int dy, float opacity);

// A horizontal band of `colour` whose alpha rises linearly from 0 at centreY - halfHeight to
// `peakAlpha` at centreY and falls back to 0 at centreY + halfHeight (component units, `scale`
// device pixels per unit), laid over `frame` only as far as `coverage`'s alpha reaches (the
// screen's outline, so the band stays inside its rounded corners).
void band (juce::Image& frame, const juce::Image& coverage, float scale, float centreY, float halfHeight,
           juce::Colour colour, float peakAlpha);
} // namespace kvui::crtframe

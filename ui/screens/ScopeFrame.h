#pragma once

// What the LFO and envelope screens draw alike: the plot area, the background glow and
// grid, the glowing trace, the playhead, the grab markers and the glass in front (scan
// lines, vignette, reflection, bezel). One implementation, so the two screens match.
//
// A screen repaints on every frame while its playhead moves, but only the playhead, the
// markers and the title change from frame to frame. The layers under them (background,
// grid, trace) and over them (the glass) are kept as pictures at the device resolution.

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kvui
{
// The plot inside a screen of w x h: from (9, 16), w - 18 wide and h - 24 high (never
// negative). Values run 0..1 left to right and 0..1 bottom to top.
struct ScopePlot
{
    ScopePlot (int width, int height);

    float x = 9.0f, y = 16.0f, w = 0.0f, h = 0.0f;

    float bottom() const { return y + h; }

    // Pointer positions map back to values only on a plot with an area.
    bool editable() const { return w > 0.0f && h > 0.0f; }

    juce::Point<float> toScreen (float u, float v) const { return { x + u * w, y + (1.0f - v) * h }; }
    float valueX (float px) const { return (px - x) / w; }
    float valueY (float py) const { return (y + h - py) / h; }
};

// The curve of a screen: its line, and the area between it and the plot's bottom. The
// paths keep their storage from one drawing to the next.
class ScopeTrace
{
public:
    void start (juce::Point<float>);
    void lineTo (juce::Point<float>);

    // The area filled with a fading `ink`, then the line stroked as a glow, a halo and a
    // bright core.
    void draw (juce::Graphics&, const ScopePlot&, juce::Colour ink);

private:
    juce::Path line, area;
};

// Clips to the screen's rounded outline.
void clipScope (juce::Graphics&, int width, int height);

// A layer kept as a picture at the device resolution, clipped to the screen's rounded
// outline. It is painted again only when the screen's size, the device scale or the bytes of
// `shows` (what the layer depicts) change.
class ScopeLayer
{
public:
    template <typename PaintLayer>
    void draw (juce::Graphics& g, int width, int height, const void* shows, size_t showsSize, PaintLayer&& paintLayer)
    {
        if (isStale (g, width, height, shows, showsSize))
        {
            juce::Graphics pg (picture);
            pg.addTransform (juce::AffineTransform::scale (scale));
            clipScope (pg, width, height);
            paintLayer (pg);
        }
        drawPicture (g);
    }

private:
    bool isStale (juce::Graphics&, int width, int height, const void* shows, size_t showsSize);
    void drawPicture (juce::Graphics&) const;

    juce::Image picture;
    int width = -1, height = -1;
    float scale = 0.0f;
    std::vector<unsigned char> shown;
};

// The radius of the modulation screens' rounded outline; inside it they paint opaque pixels.
inline constexpr float scopeCorner = 10.0f;

// Behind everything: a glow from `centre` to `corner`, then eight columns and four rows of
// faint lines in `ink`.
void drawScopeBackground (juce::Graphics&, int width, int height, juce::Colour centre, juce::Colour corner,
                          juce::Colour ink);

// A faint vertical line through the plot at `dot.x` and a bright dot on the trace.
void drawScopePlayhead (juce::Graphics&, const ScopePlot&, juce::Point<float> dot);

// A grab point: halo, dark disc and a ring, white while it is hovered or dragged.
void drawScopeMarker (juce::Graphics&, juce::Point<float> centre, juce::Colour ink, juce::Colour background,
                      bool active);

// The glass in front of everything: scan lines, vignette, reflection and bezel.
void drawScopeGlass (juce::Graphics&, int width, int height);
} // namespace kvui

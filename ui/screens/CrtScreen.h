#pragma once

// kvui::CrtScreen: the green phosphor screen at the centre of the instrument. It draws
// the magnitude response of the comb shown, in dB over a logarithmic frequency axis,
// on a glass tube face with a grid, scanlines and a vignette; over it the voicing as a
// dashed line, the sweep and noise burst after a GENERATE, and the BYPASS warning.
//
// The screen knows nothing of the processor: the editor writes the public members
// between frames, calls compute() when the record changed (or on every frame while the
// comb drifts) and repaints it every frame. Everything static is cached in images drawn
// at the display's resolution. It takes no mouse input, so the voicing pad lying over
// it receives the clicks. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/screens/CrtFrame.h"
#include "ui/screens/TraceRasteriser.h"

#include "engine/EngineParams.h"

#include <functional>
#include <vector>

namespace kvui
{
class CrtScreen : public juce::Component
{
public:
    CrtScreen();

    // The radius of the rounded outline; inside it every pixel the screen paints is opaque.
    static constexpr float corner = 16.0f;

    void paint (juce::Graphics&) override;

    // Fills `out` with the 640 levels in dB of `params` at `sampleRate`, the drift
    // evaluated at `timeSeconds` (see ui/screens/ResponseCurve.h). Allocates only to grow `out`.
    void compute (std::vector<float>& out, double timeSeconds) const;

    // What lies behind the screen at a device scale: one pixel per device pixel, pixel (0, 0)
    // under the screen's top left device pixel, at least the size of the screen there. Given
    // it, the screen shows those pixels where its rounded outline leaves its bounds, is opaque
    // (nothing is painted under it), and its frame reaches the window as a copy. It must give
    // them at every scale the screen is painted at: the corners stay clear without them.
    using Behind = std::function<juce::Image (float scale)>;
    void setBehind (Behind);

    // Shows `record` at `rate`: marks the curve for recomputing only when either changed
    // (the rate by more than half a hertz). True when it did.
    bool setRecord (const kv::CombParams& record, double rate);

    // ---- written by the editor ----
    kv::CombParams params;
    double sampleRate = 48000.0;
    std::vector<float> curve; // the levels drawn (filled by compute)
    std::vector<float> previous; // the curve before the last GENERATE, faint during the sweep
    double now = 0.0; // time of the current frame, seconds
    double changeTime = -10.0; // time of the last GENERATE: starts the sweep and the noise
    bool dirty = true; // the record or the rate changed since the last compute
    bool bypassed = false; // draw the BYPASS warning
    bool showVoicing = false; // draw the voicing curve
    float rightReserve = 0.0f; // width kept free at the right end of the status line
    juce::String title; // right half of the header line
    juce::String leftLabel; // left text of the bottom strip
    juce::String status; // blinking status text; empty = none

    // The levels at the top and the bottom of the plot, in dB.
    static constexpr float topDb = 4.0f, bottomDb = -42.0f;

    // The plot area in component units: `topDb` at its top, `bottomDb` at its bottom.
    static juce::Rectangle<float> plotArea (float width, float height);
    // The height of a level inside a plot, the level held to -42..+4 (NaN at the bottom).
    static float levelY (juce::Rectangle<float> plot, float level);
    // The font of a text line: bold at `height`, or smaller (never below 8.5) when the
    // text is wider than its area; texts are never cut with an ellipsis.
    static juce::Font labelFont (const juce::String& text, float areaWidth, float height);

private:
    // ---- used only by paint ----
    juce::Random random;
    juce::Image backLayer, glassLayer;
    float layerScale = 0.0f;
    int layerSize[2] {};
    juce::Image headerLayer, stripLayer, statusLayer;
    crtframe::Coverage headerCoverage, stripCoverage, statusCoverage; // the texts cover little of them
    juce::Rectangle<float> headerArea, stripArea, statusArea;
    // What the three text layers were drawn for (kept as the fields themselves, so that
    // looking for a change allocates nothing).
    juce::String textTitle, textLeft, textStatus;
    float textReserve = 0.0f;
    bool textDrawn = false;
    float textScale = 0.0f;
    int textSize[2] {};
    Behind behind;
    juce::Image behindLayer; // at the static layers' scale; invalid when nothing is behind
    crtframe::Coverage edgeCoverage; // where the back layer is not opaque
    juce::Image traceLayer;
    juce::Image frameLayer; // the composed frame, reused from frame to frame
    juce::Image previousLayer; // `previous` as drawn under the sweep
    crtframe::Coverage previousCoverage;
    std::vector<float> previousShown;
    float previousScale = 0.0f;
    int previousSize[2] {};
    crtframe::Coverage glassCoverage, traceCoverage;
    std::vector<float> traceCurve;
    float traceScale = 0.0f;
    int traceSize[2] {};
    juce::Path scratchPath, scratchFill; // reused every frame
    TraceRasteriser rasteriser;

    // What moves with time in a frame: the flicker, and a GENERATE episode's noise (0 when
    // none) and sweep (1 when none).
    struct Moment
    {
        double t = 0.0;
        float flicker = 1.0f, noise = 0.0f, sweep = 1.0f;
    };
    Moment momentAt (double time) const;

    // The steps of paint: the trace and texts change rarely; the frame is composed over them.
    void updateTraceLayer (float scale, int w, int h, float sweep);
    void updatePreviousLayer (float scale, int w, int h);
    void composeFrame (float scale, int w, int h, const Moment&);
    void drawStaticLayers (float scale, int w, int h);
    void takeBehind (float scale);
    // Draws again the text layers whose texts changed, or all of them (`all`: a new size
    // or scale).
    void drawTextLayers (float scale, int w, int h, float reserve, bool all);
    bool traceStillFits (float scale, int w, int h) const;
    bool buildTrace (const std::vector<float>& values, float fraction);
    juce::ColourGradient glowGradient (float strength) const;
    void fillGlow (juce::Graphics&, float strength) const;
    void drawCurve (juce::Graphics&, const std::vector<float>& values, float fraction, float strength);
    bool drawGrowingCurve (float scaleX, float scaleY, float fraction, float strength);
    void drawCurveLayer (juce::Image& layer, crtframe::Coverage&, const std::vector<float>& values, float strength,
                         float scale);
    void drawVoicing (juce::Graphics&, float flicker);
    void drawSweepHead (juce::Graphics&, float sweep);
    void drawNoise (juce::Graphics&, float noise);
    void drawBypass (juce::Graphics&, double t);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrtScreen)
};
} // namespace kvui

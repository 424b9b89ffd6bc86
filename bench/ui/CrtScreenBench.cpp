// The response screen's per-frame work: one computation of the curve (recomputed on every
// frame while the comb drifts), the trace's three strokes redrawn (the framework's renderer
// against the screen's own rasteriser) and one paint of the screen at device scale 1 and 2.

#include "bench/support/Framework.h"
#include "ui/look/CombLook.h"
#include "ui/look/CopyingRenderer.h"
#include "ui/look/Palette.h"
#include "ui/screens/CrtScreen.h"
#include "ui/screens/ResponseCurve.h"
#include "ui/screens/TraceRasteriser.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
constexpr double frame = 1.0 / 30.0;

// The computation alone, for the factory comb (6 voices) and a full one (16 voices), drifting.
void BM_ResponseCompute (benchmark::State& state)
{
    kv::CombParams p;
    p.density = (int) state.range (0);
    p.drift = 0.6f;
    p.feedback = 0.95f;
    p.disperse = 0.3f;
    p.loopHp = 0.2f;
    std::vector<float> out (kvui::responsePoints);
    double t = 100.0;
    for (auto _ : state)
    {
        kvui::responseCurve (p, 48000.0, t, out);
        benchmark::DoNotOptimize (out.data());
        t += frame;
    }
}
BENCHMARK (BM_ResponseCompute)->Arg (6)->Arg (16)->Unit (benchmark::kMicrosecond);

// The trace of a drifting curve (the factory comb's 6 voices, or 16) redrawn as on every frame
// while the comb drifts: the layer cleared, the glow filled and the three strokes drawn through
// the framework's renderer (own:0) or through the rasteriser the screen uses (own:1),
// at device scales 1, 1.75 and 2 (in hundredths).
void BM_TraceStrokes (benchmark::State& state)
{
    bench::initialiseFramework();
    const float scale = (float) state.range (0) / 100.0f;
    const bool ownRasteriser = state.range (1) == 1;

    kv::CombParams p;
    p.density = (int) state.range (2);
    p.drift = 0.6f;
    std::vector<float> curve;
    const auto plot = kvui::CrtScreen::plotArea (565.0f, 200.0f);
    juce::Path line, glow;
    juce::Image layer (juce::Image::ARGB, juce::roundToInt (565 * scale), juce::roundToInt (200 * scale), true);
    kvui::TraceRasteriser rasteriser;
    const struct
    {
        juce::Colour colour;
        float width;
    } strokes[] = { { kvui::phosphor.withAlpha (0.1f), 7.0f },
                    { kvui::phosphor.withAlpha (0.28f), 3.6f },
                    { kvui::phosphor.brighter (0.4f), 1.6f } };

    double t = 100.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        kvui::responseCurve (p, 48000.0, t, curve);
        t += frame;
        line.clear();
        line.startNewSubPath (plot.getX(), kvui::CrtScreen::levelY (plot, curve[0]));
        for (size_t i = 1; i < curve.size(); ++i)
            line.lineTo (plot.getX() + plot.getWidth() * (float) i / 639.0f, kvui::CrtScreen::levelY (plot, curve[i]));
        glow = line;
        glow.lineTo (plot.getRight(), plot.getBottom());
        glow.lineTo (plot.getX(), plot.getBottom());
        glow.closeSubPath();
        state.ResumeTiming();

        layer.clear (layer.getBounds());
        const juce::ColourGradient glowGradient (kvui::phosphor.withAlpha (0.16f), 0.0f, plot.getY(),
                                                 kvui::phosphor.withAlpha ((juce::uint8) 0x03), 0.0f, plot.getBottom(),
                                                 false);
        if (ownRasteriser)
        {
            rasteriser.fill (layer, glow, scale, glowGradient);
            for (const auto& s : strokes)
                rasteriser.stroke (layer, line, s.width, scale, s.colour);
        }
        else
        {
            juce::Graphics g (layer);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setGradientFill (glowGradient);
            g.fillPath (glow);
            for (const auto& s : strokes)
            {
                g.setColour (s.colour);
                g.strokePath (
                    line, juce::PathStrokeType (s.width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }
        benchmark::DoNotOptimize (layer.getPixelData());
    }
}
BENCHMARK (BM_TraceStrokes)
    ->ArgNames ({ "scale%", "own", "voices" })
    ->ArgsProduct ({ { 100, 175, 200 }, { 0, 1 }, { 6, 16 } })
    ->Unit (benchmark::kMicrosecond);

enum class Frame
{
    idle, // nothing moved: cached layers only
    drifting, // the curve recomputed and painted, as on every frame while the comb drifts
    voicing, // idle, with the voicing overlay (draw mode)
    sweep, // during the sweep after a GENERATE
    bypassed, // idle, with the BYPASS warning
    retitled // idle, with a new title on every frame (a modulated frequency or feedback)
};

void BM_CrtScreenPaint (benchmark::State& state)
{
    bench::initialiseFramework();
    juce::SharedResourcePointer<kvui::DefaultLookAndFeelHolder> look;

    const float scale = (float) state.range (0);
    const auto kind = (Frame) state.range (1);
    const bool behind = state.range (2) == 1;

    kvui::CrtScreen screen;
    screen.setSize (565, 200);
    screen.rightReserve = 148.0f;
    screen.title = "110 HZ  x6  FB +85";
    screen.leftLabel = "COMB 1  SPECIMEN #00001";
    screen.status = "MUTATION: GRIT  THIN";
    screen.params.density = 16;
    screen.params.drift = kind == Frame::drifting ? 0.6f : 0.0f;
    screen.showVoicing = kind == Frame::voicing;
    screen.bypassed = kind == Frame::bypassed;
    screen.now = 100.0;
    screen.compute (screen.curve, screen.now);
    screen.previous = screen.curve;
    if (behind)
    {
        // As in the editor: the panel's pixels behind the screen, and the window's renderer,
        // which copies the opaque frame.
        screen.setBehind (
            [] (float s)
            {
                juce::Image panel (juce::Image::RGB, juce::roundToInt (565 * s) + 1, juce::roundToInt (200 * s) + 1,
                                   false);
                panel.clear (panel.getBounds(), juce::Colour (0xff2a2622));
                return panel;
            });
    }

    juce::Image image (juce::Image::ARGB, juce::roundToInt (565 * scale), juce::roundToInt (200 * scale), true);
    auto paintOnce = [&]
    {
        auto context = behind ? std::make_unique<kvui::CopyingRenderer> (image, juce::Point<int>(),
                                                                         juce::RectangleList<int> (image.getBounds()))
                              : image.createLowLevelContext();
        juce::Graphics g (*context);
        g.addTransform (juce::AffineTransform::scale (scale));
        screen.paintEntireComponent (g, true);
    };
    paintOnce(); // builds the cached layers

    const std::array<juce::String, 4> titles { "110 HZ  x6  FB +85", "112 HZ  x6  FB +86", "115 HZ  x6  FB +88",
                                               "113 HZ  x6  FB +87" };
    size_t titleIndex = 0;

    for (auto _ : state)
    {
        screen.now += frame;
        if (kind == Frame::sweep)
            screen.changeTime = screen.now - 0.6; // mid-sweep on every frame
        if (kind == Frame::drifting)
            screen.compute (screen.curve, screen.now);
        if (kind == Frame::retitled)
            screen.title = titles[(size_t) (++titleIndex % titles.size())];
        paintOnce();
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
BENCHMARK (BM_CrtScreenPaint)
    ->ArgNames ({ "scale", "frame", "behind" })
    ->ArgsProduct ({ { 1, 2 },
                     { (int) Frame::idle, (int) Frame::drifting, (int) Frame::voicing, (int) Frame::sweep,
                       (int) Frame::bypassed, (int) Frame::retitled },
                     { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace

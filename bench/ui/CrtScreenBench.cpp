// The response screen's per-frame work: one computation of the curve (recomputed on every
// frame while the comb drifts) and one paint of the screen at device scale 1 and 2.

#include "bench/support/Framework.h"
#include "ui/look/CombLook.h"
#include "ui/screens/CrtScreen.h"
#include "ui/screens/ResponseCurve.h"

#include <benchmark/benchmark.h>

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

enum class Frame
{
    idle, // nothing moved: cached layers only
    drifting, // the curve recomputed and painted, as on every frame while the comb drifts
    voicing, // idle, with the voicing overlay (draw mode)
    sweep, // during the sweep after a GENERATE
    bypassed // idle, with the BYPASS warning
};

void BM_CrtScreenPaint (benchmark::State& state)
{
    bench::initialiseFramework();
    juce::SharedResourcePointer<kvui::DefaultLookAndFeelHolder> look;

    const float scale = (float) state.range (0);
    const auto kind = (Frame) state.range (1);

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

    juce::Image image (juce::Image::ARGB, juce::roundToInt (565 * scale), juce::roundToInt (200 * scale), true);
    auto paintOnce = [&]
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        screen.paintEntireComponent (g, true);
    };
    paintOnce(); // builds the cached layers

    for (auto _ : state)
    {
        screen.now += frame;
        if (kind == Frame::sweep)
            screen.changeTime = screen.now - 0.6; // mid-sweep on every frame
        if (kind == Frame::drifting)
            screen.compute (screen.curve, screen.now);
        paintOnce();
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
BENCHMARK (BM_CrtScreenPaint)
    ->ArgNames ({ "scale", "frame" })
    ->ArgsProduct ({ { 1, 2 },
                     { (int) Frame::idle, (int) Frame::drifting, (int) Frame::voicing, (int) Frame::sweep,
                       (int) Frame::bypassed } })
    ->Unit (benchmark::kMicrosecond);
} // namespace

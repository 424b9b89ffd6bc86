// One paint of the LFO and envelope screens at the editor's size (200 x 66), at device
// scale 1 and 2: the visible one repaints on every frame while its playhead moves.
#include "bench/support/Framework.h"
#include "editor/ModulationWiring.h"

#include <benchmark/benchmark.h>

namespace
{
// One Graphics context, scaled once, is reused for every iteration, so each paint lands over the
// last one without clearing the image.
template <typename Screen>
void paintLoop (benchmark::State& state, Screen& screen)
{
    const auto scale = (float) state.range (0);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (200 * scale), juce::roundToInt (66 * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));

    for (auto _ : state)
    {
        screen.paintEntireComponent (g, true);
        // Reading one pixel keeps the compiler from treating the paint as unused.
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}

void LfoScreenPaint (benchmark::State& state)
{
    bench::initialiseFramework();
    kvui::LfoScreen screen;
    screen.setSize (200, 66);
    screen.label = "1.00 HZ";
    screen.points.points.insert (screen.points.points.begin() + 1, { 0.2f, 0.4f, -0.3f });
    float phase = 0.0f;
    // The phase steps by 0.01 on each call and returns to 0 once it reaches 1, so the playhead
    // moves on every paint.
    screen.getPhase = [&phase] { return phase = phase >= 1.0f ? 0.0f : phase + 0.01f; };
    paintLoop (state, screen);
}

void EnvScreenPaint (benchmark::State& state)
{
    bench::initialiseFramework();
    KelvaneProcessor processor;
    kvui::EnvScreen screen;
    screen.setSize (200, 66);
    ModulationWiring::wireEnvScreen (screen, processor, 0);
    screen.stage = [] { return 2; };
    float level = 1.0f;
    // The level falls by 1% per call and returns to 1 once below 0.55: 0.99^60 ≈ 0.547, so a cycle
    // is about 60 calls.
    screen.level = [&level] { return level = level < 0.55f ? 1.0f : level * 0.99f; };
    paintLoop (state, screen);
}
} // namespace

BENCHMARK (LfoScreenPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (EnvScreenPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

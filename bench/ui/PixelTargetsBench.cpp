// The pixel loops that run at every frame, with each build the processor runs (target 0 the
// baseline, 1 AVX2, 2 AVX-512): the panel's RGB backdrop copied into the window, as under
// every repainted region, and the response screen's idle frame composed and copied (scale 1
// and 2).

#include "bench/support/Framework.h"
#include "ui/look/CombLook.h"
#include "ui/look/CopyingRenderer.h"
#include "ui/look/PixelLoops.h"
#include "ui/screens/CrtScreen.h"

#include <benchmark/benchmark.h>

namespace
{
// The case's target in use while it runs (the widest again afterwards).
struct TargetInUse
{
    // Reads the first argument as a target and asks whether this processor runs it. If it does,
    // that build of the pixel loops is switched on. If not, the case is reported as skipped with a
    // message instead of being timed.
    explicit TargetInUse (benchmark::State& state)
        : runs (kvui::pixels::runs ((kvui::pixels::Target) state.range (0)))
    {
        if (runs)
            kvui::pixels::use ((kvui::pixels::Target) state.range (0));
        else
            state.SkipWithError ("the processor does not run this target");
    }
    ~TargetInUse() { kvui::pixels::use (kvui::pixels::Target::avx512); }
    // Set before the constructor's body runs and read by each case to return before its timing
    // loop, because SkipWithError does not end the function.
    const bool runs;
};

// Six cases per benchmark, the cross product of targets 0, 1 and 2 with scales 100 and 175
// hundredths; for example "target:1/scale%:175" is AVX2 at device scale 1.75.
void targetsAndScales (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "target", "scale%" })->ArgsProduct ({ { 0, 1, 2 }, { 100, 175 } })->Unit (benchmark::kMicrosecond);
}

void BM_BackdropIntoWindow (benchmark::State& state)
{
    bench::initialiseFramework();
    const TargetInUse target (state);
    if (! target.runs)
        return;
    const float scale = (float) state.range (1) / 100.0f;
    // The panel's 1100 x 720 units at the device scale; at 175 that gives 1925 x 1260 pixels.
    const int w = juce::roundToInt (1100 * scale), h = juce::roundToInt (720 * scale);
    // The backdrop has no alpha channel and is left uncleared because the next line fills it. The
    // ARGB window starts cleared.
    juce::Image backdrop (juce::Image::RGB, w, h, false), window (juce::Image::ARGB, w, h, true);
    backdrop.clear (backdrop.getBounds(), juce::Colour (0xff2a2622));

    for (auto _ : state)
    {
        // A fresh renderer clipped to the whole window on each iteration, so its setup is timed
        // along with the copy.
        kvui::CopyingRenderer context (window, {}, juce::RectangleList<int> (window.getBounds()));
        juce::Graphics g (context);
        g.drawImageAt (backdrop, 0, 0);
        benchmark::DoNotOptimize (window.getPixelData());
    }
}
BENCHMARK (BM_BackdropIntoWindow)->Apply (targetsAndScales);

void BM_ScreenIdleFrame (benchmark::State& state)
{
    bench::initialiseFramework();
    // Declared before the target guard, so the shared look and feel outlives it and stays alive
    // for the whole case.
    juce::SharedResourcePointer<kvui::DefaultLookAndFeelHolder> look;
    const TargetInUse target (state);
    if (! target.runs)
        return;
    const float scale = (float) state.range (1) / 100.0f;

    kvui::CrtScreen screen;
    screen.setSize (565, 200);
    screen.title = "110 HZ  x6  FB +85";
    screen.leftLabel = "COMB 1  SPECIMEN #00001";
    screen.status = "MUTATION: GRIT  THIN";
    screen.params.density = 6;
    screen.now = 100.0;
    // The response curve is computed once at the fixed time before any paint.
    screen.compute (screen.curve, screen.now);
    screen.setBehind (
        [] (float s)
        {
            // One pixel wider and taller than the rounded screen size; at s = 1.75 that is 989 + 1
            // by 350 + 1, which is 990 x 351.
            juce::Image panel (juce::Image::RGB, juce::roundToInt (565 * s) + 1, juce::roundToInt (200 * s) + 1, false);
            panel.clear (panel.getBounds(), juce::Colour (0xff2a2622));
            return panel;
        });

    // 565 x 200 units at the scale, so 989 x 350 pixels at 175.
    juce::Image window (juce::Image::ARGB, juce::roundToInt (565 * scale), juce::roundToInt (200 * scale), true);
    auto paintOnce = [&]
    {
        kvui::CopyingRenderer context (window, {}, juce::RectangleList<int> (window.getBounds()));
        juce::Graphics g (context);
        g.addTransform (juce::AffineTransform::scale (scale));
        screen.paintEntireComponent (g, true);
    };
    paintOnce(); // builds the cached layers
    for (auto _ : state)
    {
        // Moves the screen's clock on by one 30 Hz frame per iteration, so the animated parts
        // change between paints.
        screen.now += 1.0 / 30.0;
        paintOnce();
        benchmark::DoNotOptimize (window.getPixelData());
    }
}
BENCHMARK (BM_ScreenIdleFrame)->Apply (targetsAndScales);
} // namespace

// The specimen tube animates at the display rate for as long as the window is open: one
// tick, and one paint of the tube at device scale 1 and 2 (calm, flashing, and on the
// still sprite when no frame is available); and what the first pass through the loop
// costs per frame (decoding, and decoding plus rescaling to the drawn size).
#include "bench/support/Framework.h"
#include "ui/specimen/Tube.h"

#include <benchmark/benchmark.h>

namespace
{
void place (kvui::Tube& t)
{
    t.setBounds (925, 92, 200, 362);
    t.liquid = { 955.0f, 125.0f, 140.0f, 295.0f };
    t.rng.setSeed (7);
}

// Ten seconds of 60 Hz ticks: bubbles in flight, frame clock settled.
void warmUp (kvui::Tube& t, double& now)
{
    for (int i = 0; i < 600; ++i)
        t.tick (now += 1.0 / 60.0);
}

void tubeTick (benchmark::State& state)
{
    bench::initialiseFramework();
    kvui::Tube tube;
    place (tube);
    double now = 100.0;
    warmUp (tube, now);

    for (auto _ : state)
    {
        tube.tick (now += 1.0 / 60.0);
        benchmark::DoNotOptimize (tube.getFrame());
    }
    state.counters["bubbles"] = (double) tube.getBubbles().size();
}

enum class Scene
{
    calm,
    flash,
    sprite
};

// One frame of the tube: a tick and a paint.
void tubeFrame (benchmark::State& state, Scene scene)
{
    bench::initialiseFramework();
    const float scale = (float) state.range (0);

    const juce::MemoryBlock nothing;
    const kvui::SpecimenBundle noFrames (nothing.getData(), 0);
    kvui::SpecimenFrameCache noCache (noFrames);
    kvui::SpecimenSizedFrames noSets (noFrames, noCache);

    auto tube =
        scene == Scene::sprite ? std::make_unique<kvui::Tube> (noFrames, noSets) : std::make_unique<kvui::Tube>();
    place (*tube);

    juce::Image canvas (juce::Image::ARGB, juce::roundToInt (200 * scale), juce::roundToInt (362 * scale), true);
    juce::Graphics g (canvas);
    g.addTransform (juce::AffineTransform::scale (scale));

    // One pass through the loop first, so that every frame is decoded and rescaled.
    double now = 100.0;
    warmUp (*tube, now);
    for (int i = 0; i < 200; ++i)
    {
        tube->tick (now += 1.0 / 30.0);
        tube->paint (g);
    }

    for (auto _ : state)
    {
        if (scene == Scene::flash && now - tube->zapTime > 1.0)
            tube->zapTime = now - 0.05; // keep it near full strength

        tube->tick (now += 1.0 / 60.0);
        tube->paint (g);
    }
    state.counters["bubbles"] = (double) tube->getBubbles().size();
}

void specimenDecode (benchmark::State& state)
{
    bench::initialiseFramework();
    const auto& b = kvui::bundle();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (b.decode (i++ % b.count));
}

void specimenDecodeAndRescale (benchmark::State& state)
{
    bench::initialiseFramework();
    const auto& b = kvui::bundle();
    const int w = (int) state.range (0), h = (int) state.range (1);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (b.decode (i++ % b.count).rescaled (w, h, juce::Graphics::highResamplingQuality));
}
} // namespace

BENCHMARK (tubeTick);
BENCHMARK_CAPTURE (tubeFrame, calm, Scene::calm)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (tubeFrame, flash, Scene::flash)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (tubeFrame, sprite, Scene::sprite)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (specimenDecode)->Unit (benchmark::kMicrosecond);
// The drawn frame sizes at device scale 1 and 2.
BENCHMARK (specimenDecodeAndRescale)->Args ({ 143, 256 })->Args ({ 287, 511 })->Unit (benchmark::kMicrosecond);

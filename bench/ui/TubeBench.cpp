// The specimen tube animates at the display rate for as long as the window is open: one
// tick, and one paint of the tube at device scale 1 and 2 (calm, flashing, and on the
// still sprite when no frame is available); and what the first pass through the loop
// costs per frame (decoding, and decoding plus rescaling to the drawn size). And the tube's
// repaint as it reaches the window (the panel behind it, the window's renderer, the region
// it repaints), painted over the panel's backdrop or opaque over the pixels behind it.
#include "bench/support/Framework.h"
#include "ui/look/CopyingRenderer.h"
#include "ui/look/DevicePixels.h"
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

// The panel under the tube: a backdrop of opaque pixels at the device scale, copied under
// whatever it repaints, as the editor's canvas does.
struct Panel : juce::Component
{
    juce::Image backdrop;
    float scale = 1.0f;

    void paint (juce::Graphics& g) override
    {
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (backdrop, juce::AffineTransform::scale (1.0f / scale));
    }

    // The backdrop's pixels behind `area`, from the device pixel where its corner lands.
    juce::Image behind (juce::Rectangle<int> area, float s) const
    {
        return backdrop
            .getClippedImage (
                { kvui::devicePosition ((float) area.getX() * s), kvui::devicePosition ((float) area.getY() * s),
                  juce::roundToInt ((float) area.getWidth() * s), juce::roundToInt ((float) area.getHeight() * s) })
            .createCopy();
    }
};

// One frame of the tube through the window: a tick, and the repaint of the region it asks
// for (the liquid when calm, all of it in a flash) into an ARGB window image.
void tubeWindow (benchmark::State& state, bool flash, bool opaque)
{
    bench::initialiseFramework();
    const float scale = (float) state.range (0) / 100.0f;

    Panel panel;
    panel.setBounds (0, 0, 1140, 470);
    panel.scale = scale;
    panel.backdrop =
        juce::Image (juce::Image::RGB, juce::roundToInt (1140 * scale), juce::roundToInt (470 * scale), false);
    {
        juce::Graphics bg (panel.backdrop);
        bg.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3f24u), 0.0f, 0.0f, juce::Colour (0xff6b7040u),
                                                  (float) panel.backdrop.getWidth(), (float) panel.backdrop.getHeight(),
                                                  false));
        bg.fillAll();
    }

    kvui::Tube tube;
    place (tube);
    panel.addAndMakeVisible (tube);
    if (opaque)
        tube.setBehind ([&] (float s) { return panel.behind (tube.getBounds(), s); });

    juce::Image window (juce::Image::ARGB, panel.backdrop.getWidth(), panel.backdrop.getHeight(), true);
    kvui::CopyingRenderer renderer (window, {}, window.getBounds());
    juce::Graphics g (renderer);
    g.addTransform (juce::AffineTransform::scale (scale));

    const auto liquidRegion = tube.liquid.getSmallestIntegerContainer();
    auto repaintOnce = [&]
    {
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (flash ? tube.getBounds() : liquidRegion);
        panel.paintEntireComponent (g, false);
    };

    double now = 100.0;
    warmUp (tube, now);
    for (int i = 0; i < 200; ++i)
    {
        tube.tick (now += 1.0 / 30.0);
        repaintOnce();
    }

    for (auto _ : state)
    {
        if (flash && now - tube.zapTime > 1.0)
            tube.zapTime = now - 0.05;

        tube.tick (now += 1.0 / 60.0);
        repaintOnce();
    }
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
// Device scales 1 and 1.75, in hundredths.
BENCHMARK_CAPTURE (tubeWindow, calm_overBackdrop, false, false)->Arg (100)->Arg (175)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (tubeWindow, calm_opaque, false, true)->Arg (100)->Arg (175)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (tubeWindow, flash_overBackdrop, true, false)->Arg (100)->Arg (175)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (tubeWindow, flash_opaque, true, true)->Arg (100)->Arg (175)->Unit (benchmark::kMicrosecond);
BENCHMARK (specimenDecode)->Unit (benchmark::kMicrosecond);
// The drawn frame sizes at device scale 1 and 2.
BENCHMARK (specimenDecodeAndRescale)->Args ({ 143, 256 })->Args ({ 287, 511 })->Unit (benchmark::kMicrosecond);

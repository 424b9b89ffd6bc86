// The editor's paints: one full paint of the canvas (what a window that appears, or a
// resize, costs), and one idle frame (the frame step and the paint of what it repaints:
// the response screen, the LFO screen and the tube's liquid), at device scale 1 and 2.
#include "bench/support/Framework.h"
#include "editor/PluginEditor.h"
#include "editor/Zones.h"

#include <benchmark/benchmark.h>

namespace
{
struct OpenEditor
{
    OpenEditor()
    {
        bench::initialiseFramework();
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<KelvaneEditor> (processor);
        editor->stopTimer(); // frames are driven by the benchmark
    }

    KelvaneProcessor processor;
    std::unique_ptr<KelvaneEditor> editor;
};

void paintRegions (juce::Image& target, float scale, juce::Component& content, const juce::RectangleList<int>& regions)
{
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (regions);
    content.paintEntireComponent (g, true);
}

void editorFullPaint (benchmark::State& state)
{
    OpenEditor open;
    const float scale = (float) state.range (0);
    juce::Image target (juce::Image::ARGB, juce::roundToInt (1240 * scale), juce::roundToInt (723 * scale), true);
    juce::RectangleList<int> all (juce::Rectangle<int> (0, 0, Zones::canvasWidth, Zones::canvasHeight));
    paintRegions (target, scale, open.editor->content, all); // caches made once, as in the window

    for (auto _ : state)
        paintRegions (target, scale, open.editor->content, all);
}

void editorIdleFrame (benchmark::State& state)
{
    OpenEditor open;
    auto& ed = *open.editor;
    const float scale = (float) state.range (0);
    juce::Image target (juce::Image::ARGB, juce::roundToInt (1240 * scale), juce::roundToInt (723 * scale), true);

    juce::RectangleList<int> frame;
    frame.add (Zones::crt);
    frame.add (Zones::lfoScreen);
    frame.add (Zones::liquid.getSmallestIntegerContainer());

    double now = 100.0;
    for (int i = 0; i < 400; ++i) // the tube's first loop decodes its frames: past that
    {
        ed.tick (now += 0.033);
        ed.tube.tick (now);
        paintRegions (target, scale, ed.content, frame);
    }

    for (auto _ : state)
    {
        ed.tick (now += 0.033);
        ed.tube.tick (now);
        paintRegions (target, scale, ed.content, frame);
    }
}
} // namespace

BENCHMARK (editorFullPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (editorIdleFrame)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

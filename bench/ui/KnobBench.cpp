// One paint of a comb knob, as the editor repeats it on every frame for the knobs whose
// rings move: dial, both rings with their live dots, the cap image and the texts, at
// display scales 1 and 2; and the frame's paint of a knob whose ring moves, clipped to the
// live dots' old and new areas as the knob asks for them.

#include "processor/PluginProcessor.h"
#include "ui/controls/CombKnob.h"
#include "ui/look/Palette.h"

#include <benchmark/benchmark.h>

namespace
{
// A FEEDBACK knob bound to a fresh processor, and a picture of its size at the display scale.
struct KnobFixture
{
    explicit KnobFixture (float displayScale)
        : scale (displayScale)
    {
        knob.setSize (96, 146);
    }

    // Scoped to the run: a static one would outlive the framework's own shutdown list,
    // which the glyph cache of the texts registers with.
    juce::ScopedJuceInitialiser_GUI juce;
    const float scale;
    KelvaneProcessor p;
    kvui::CombKnob knob { "FEEDBACK", kvui::phosphor, true, true };
    juce::AudioProcessorValueTreeState::SliderAttachment attachment { p.apvts, "feedback", knob.slider };
    juce::Image target { juce::Image::ARGB, juce::roundToInt (96 * scale), juce::roundToInt (146 * scale), true };
};

void paintKnob (benchmark::State& state, bool modulated)
{
    KnobFixture f ((float) state.range (0));
    auto& p = f.p;
    auto& knob = f.knob;
    auto& target = f.target;
    const float scale = f.scale;

    if (modulated)
    {
        auto* lfo = p.apvts.getParameter ("mod_feedback");
        auto* env = p.apvts.getParameter ("env_feedback");
        lfo->setValueNotifyingHost (lfo->convertTo0to1 (0.4f));
        env->setValueNotifyingHost (env->convertTo0to1 (-0.3f));
        knob.slots[kvui::CombKnob::lfoSlot].depth = lfo;
        knob.slots[kvui::CombKnob::envSlot].depth = env;
        knob.setModPolarity ([] { return true; }, [] (bool) {}, kvui::CombKnob::lfoSlot);
        knob.liveValue = [&p] { return p.modulatedNormalised ("feedback", 0); };
    }

    for (auto _ : state)
    {
        target.clear (target.getBounds());
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        knob.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelData());
    }
}

void BM_KnobPaintLiveDots (benchmark::State& state)
{
    KnobFixture f ((float) state.range (0));
    auto& p = f.p;
    auto& knob = f.knob;
    auto& target = f.target;
    const float scale = f.scale;

    auto* lfo = p.apvts.getParameter ("mod_feedback");
    lfo->setValueNotifyingHost (lfo->convertTo0to1 (0.4f));
    knob.slots[kvui::CombKnob::lfoSlot].depth = lfo;
    float live = 0.3f;
    knob.liveValue = [&live] { return live; };

    const auto l = knob.layout();
    int step = 0;

    for (auto _ : state)
    {
        const float before = live;
        live = 0.3f + 0.01f * (float) (step++ % 40);
        knob.refreshRings();

        juce::RectangleList<int> dots;
        dots.add (knob.liveDotArea (l, kvui::CombKnob::lfoSlot, before));
        dots.add (knob.liveDotArea (l, kvui::CombKnob::lfoSlot, live));

        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (dots);
        knob.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (target.getPixelData());
    }
}

void BM_KnobPaintModulated (benchmark::State& state)
{
    paintKnob (state, true);
}
void BM_KnobPaintPlain (benchmark::State& state)
{
    paintKnob (state, false);
}
} // namespace

BENCHMARK (BM_KnobPaintModulated)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobPaintLiveDots)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_KnobPaintPlain)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

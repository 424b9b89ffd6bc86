// Paint cost of the panel's small widgets at the editor's sizes, at display scales 1 and 2.
// The launch button is the one that matters: the frame loop repaints it every frame for the
// 2.5 s its cover is moving, blending up to three photographs.

#include "ui/CombPanel.h"
#include "ui/CrtValue.h"
#include "ui/LaunchButton.h"
#include "ui/Lcd.h"

#include <benchmark/benchmark.h>

namespace
{
void paintLoop (benchmark::State& state, juce::Component& c)
{
    const float scale = (float) state.range (0);
    juce::Image img (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale),
                     juce::roundToInt ((float) c.getHeight() * scale), true);

    for (auto _ : state)
    {
        juce::Graphics g (img);
        g.addTransform (juce::AffineTransform::scale (scale));
        c.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (img.getPixelData());
    }
}

void BM_LaunchButtonPaint (benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI gui;
    kvui::LaunchButton b;
    b.setSize (202, 160);
    b.buttonArea = { 34.0f, 35.0f, 137.0f, 98.0f };
    b.coverOpen = 0.6f; // all three photographs drawn
    b.press = 0.5f;
    paintLoop (state, b);
}
BENCHMARK (BM_LaunchButtonPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

void BM_LcdPaint (benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI gui;
    kvui::Lcd lcd;
    lcd.setSize (172, 67);
    lcd.text = "GLASS HARMONICA";
    lcd.subText = "GEN 0007  SEED 4711";
    paintLoop (state, lcd);
}
BENCHMARK (BM_LcdPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

void BM_CombPanelPaint (benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI gui;
    kvui::CombPanel panel;
    panel.setSize (74, 138);
    paintLoop (state, panel);
}
BENCHMARK (BM_CombPanelPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);

void BM_CrtValuePaint (benchmark::State& state)
{
    static juce::ScopedJuceInitialiser_GUI gui;
    kvui::CrtValue field ("SPIRAL");
    field.setSize (70, 16);
    field.value = -0.4f;
    paintLoop (state, field);
}
BENCHMARK (BM_CrtValuePaint)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
} // namespace

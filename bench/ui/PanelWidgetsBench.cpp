// Paint cost of the panel's small widgets at the editor's sizes, at display scales 1 and 2.
// The launch button is the one that matters: the frame loop repaints it every frame for the
// 2.5 s its cover is moving, blending up to three photographs.

#include "bench/support/Framework.h"
#include "ui/controls/CombPanel.h"
#include "ui/controls/CrtValue.h"
#include "ui/controls/LaunchButton.h"
#include "ui/controls/Lcd.h"

#include <benchmark/benchmark.h>

namespace
{
// Scale in tenths (10: a plain display, 20: a dense one, 13: the editor's canvas scaled
// so that the widget lies between display pixels).
void paintLoop (benchmark::State& state, juce::Component& c)
{
    const float scale = (float) state.range (0) / 10.0f;
    const juce::AffineTransform t =
        juce::AffineTransform::scale (scale).translated (scale == 1.3f ? 0.37f : 0.0f, scale == 1.3f ? 0.61f : 0.0f);
    juce::Image img (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale) + 1,
                     juce::roundToInt ((float) c.getHeight() * scale) + 1, true);

    for (auto _ : state)
    {
        juce::Graphics g (img);
        g.addTransform (t);
        c.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (img.getPixelData());
    }
}

void BM_LaunchButtonPaint (benchmark::State& state)
{
    bench::initialiseFramework();
    kvui::LaunchButton b;
    b.setSize (202, 160);
    b.buttonArea = { 34.0f, 35.0f, 137.0f, 98.0f };
    b.coverOpen = 0.6f; // all three photographs drawn
    b.press = 0.5f;
    paintLoop (state, b);
}
BENCHMARK (BM_LaunchButtonPaint)->Arg (10)->Arg (20)->Arg (13)->Unit (benchmark::kMicrosecond);

void BM_LcdPaint (benchmark::State& state)
{
    bench::initialiseFramework();
    kvui::Lcd lcd;
    lcd.setSize (172, 67);
    lcd.text = "GLASS HARMONICA";
    lcd.subText = "GEN 0007  SEED 4711";
    paintLoop (state, lcd);
}
BENCHMARK (BM_LcdPaint)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);

void BM_CombPanelPaint (benchmark::State& state)
{
    bench::initialiseFramework();
    kvui::CombPanel panel;
    panel.setSize (74, 138);
    paintLoop (state, panel);
}
BENCHMARK (BM_CombPanelPaint)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);

void BM_CrtValuePaint (benchmark::State& state)
{
    bench::initialiseFramework();
    kvui::CrtValue field ("SPIRAL");
    field.setSize (70, 16);
    field.value = -0.4f;
    paintLoop (state, field);
}
BENCHMARK (BM_CrtValuePaint)->Arg (10)->Arg (20)->Unit (benchmark::kMicrosecond);
} // namespace

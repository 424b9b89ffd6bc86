// Live page: the response screen at its panel size, driven by a processor's comb 1 the
// way the editor drives it (record, dirty flag, drift, texts), with a few of the comb's
// parameters on sliders, GENERATE, BYPASS, a drawn voicing and its overlay.

#include "tools/sheet/SheetPages.h"

#include "editor/EditorTexts.h"
#include "processor/PluginProcessor.h"
#include "ui/screens/CrtScreen.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace
{
// A live page that owns its own processor and response screen: the sliders and buttons write into
// the processor's parameters, and each call to step reads a fresh comb record back into the
// screen, much as the editor does.
class ScreenPage : public juce::Component, public sheet::Animated
{
public:
    // The rows are attached before writeVoicing and the loopHp write run. The closing step(0.0)
    // finds an empty curve, so the screen has a computed curve before its first paint.
    ScreenPage()
    {
        addAndMakeVisible (screen);
        screen.rightReserve = 148.0f;

        // The ids and names are parallel arrays, one entry per slider, so the label at index i
        // names the parameter attached at index i.
        const char* ids[] = { "freq", "feedback", "damping", "density", "spread", "drift", "loopHp", "disperse" };
        const char* names[] = { "FREQ", "FEEDBACK", "DAMPING", "DENSITY", "SPREAD", "DRIFT", "THIN", "DISPERSE" };
        for (int i = 0; i < numSliders; ++i)
        {
            auto& row = rows[(size_t) i];
            row.label.setText (names[i], juce::dontSendNotification);
            row.label.setColour (juce::Label::textColourId, kvui::inkDim);
            row.slider.setSliderStyle (juce::Slider::LinearHorizontal);
            row.slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 18);
            row.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
                processor.apvts, ids[i], row.slider);
            addAndMakeVisible (row.label);
            addAndMakeVisible (row.slider);
        }

        generate.onClick = [this]
        {
            // If no curve has been drawn yet, one is computed first, so that previous holds a real
            // curve and not an empty one.
            if (screen.curve.empty())
                screen.compute (screen.curve, screen.now);
            // Before the processor generates for comb 0, this keeps a copy of the current curve
            // and stamps the screen's own clock.
            screen.previous = screen.curve;
            screen.changeTime = screen.now;
            processor.generate (0);
        };
        bypass.setClickingTogglesState (true);
        bypass.onClick = [this]
        {
            auto* p = processor.apvts.getParameter ("bypass");
            p->setValueNotifyingHost (bypass.getToggleState() ? 1.0f : 0.0f);
        };
        overlay.setClickingTogglesState (true);
        // The toggles are switched on without a notification, so shape's onClick does not run
        // here. The writeVoicing(true) call below makes the processor match the lit DRAWN key.
        overlay.setToggleState (true, juce::dontSendNotification);
        shape.setClickingTogglesState (true);
        shape.setToggleState (true, juce::dontSendNotification);
        shape.onClick = [this] { writeVoicing (shape.getToggleState()); };
        for (auto* b : { &generate, &bypass, &overlay, &shape })
            addAndMakeVisible (*b);

        writeVoicing (true);
        processor.apvts.getParameter ("loopHp")->setValueNotifyingHost (0.35f);
        step (0.0);
    }

    void resized() override
    {
        screen.setBounds (20, 16, 565, 200);
        for (int i = 0; i < numSliders; ++i)
        {
            // The sliders form two columns of four. For i = 5: x = 20 + 1 * 290 = 310 and y = 230
            // + 1 * 26 = 256.
            const int x = 20 + (i / 4) * 290, y = 230 + (i % 4) * 26;
            rows[(size_t) i].label.setBounds (x, y, 70, 22);
            rows[(size_t) i].slider.setBounds (x + 70, y, 210, 22);
        }
        int x = 20;
        for (auto* b : { &generate, &bypass, &overlay, &shape })
        {
            // GENERATE is 110 wide and the others 96, each followed by a 12 px gap, so the keys
            // start at x = 20, 142, 250 and 358.
            b->setBounds (x, 340, b == &generate ? 110 : 96, 34);
            x += b->getWidth() + 12;
        }
    }

    void paint (juce::Graphics& g) override { g.fillAll (kvui::olive); }

    // One editor frame: a fresh record (dirty when it changed), the texts, the curve.
    void step (double seconds) override
    {
        const kv::CombParams r = processor.combParamsWith (0, -1.0f, -1.0f);
        // An unprepared processor reports a sample rate of 0, so 48 kHz is used until a real rate
        // is set.
        const double rate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 48000.0;
        screen.setRecord (r, rate);

        screen.title = EditorTexts::screenTitle (r, false, -1);
        screen.leftLabel = EditorTexts::screenLeftLabel (0, true, r.genome);
        screen.status = EditorTexts::mutationStatus (r);
        screen.bypassed = bypass.getToggleState();
        screen.showVoicing = overlay.getToggleState();

        screen.now = seconds;
        // The curve is recomputed only when the record changed, when drift moves it over time, or
        // when nothing has been computed yet. Otherwise the last curve is repainted.
        if (screen.dirty || r.drift > 0.0f || screen.curve.empty())
        {
            screen.compute (screen.curve, seconds);
            screen.dirty = false;
        }
        screen.repaint();
    }

private:
    static constexpr int numSliders = 8;

    struct Row
    {
        juce::Label label;
        juce::Slider slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    // A drawn voicing (a dip in the middle, a rolled-off top) or the flat one.
    void writeVoicing (bool shaped)
    {
        std::array<float, KelvaneProcessor::voicingLevels> levels {};
        for (int k = 0; k < KelvaneProcessor::voicingLevels; ++k)
        {
            // k is mapped onto x = k / 47. The dip is Gaussian, centred at x = 0.45, and the top
            // falls away linearly above 0.8. Worked values: at 0.45 the level is 0.95 - 0.55 =
            // 0.40; at 0 it is about 0.95; at 1 it is about 0.95 - 0.5 = 0.45. jlimit keeps each
            // level in [0, 1].
            const float x = (float) k / 47.0f;
            levels[(size_t) k] = shaped ? juce::jlimit (0.0f, 1.0f,
                                                        0.95f - 0.55f * std::exp (-40.0f * (x - 0.45f) * (x - 0.45f))
                                                            - (x > 0.8f ? (x - 0.8f) * 2.5f : 0.0f))
                                        : 1.0f;
        }
        processor.setVoicing (0, levels);
    }

    // The members are built in declaration order, so the processor exists before the rows'
    // attachments bind to its apvts. It is also destroyed after them.
    KelvaneProcessor processor;
    kvui::CrtScreen screen;
    std::array<Row, numSliders> rows;
    juce::TextButton generate { "GENERATE" }, bypass { "BYPASS" }, overlay { "VOICING" }, shape { "DRAWN" };
};

// The page is registered during static initialisation at 605 x 390. That size holds the 565-wide
// screen at x 20 and the keys ending at y 374.
const sheet::Register screenPage ("SCREEN", 605, 390, [] { return std::make_unique<ScreenPage>(); });
} // namespace

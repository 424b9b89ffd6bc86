// Live page: the specimen tube as on the panel (over the panel's own picture of the
// tube), the same tube flashing every 1.7 s over a dark backdrop, the still-sprite
// fallback when no frame is available, and a row of the bundle's frames. GENERATE (or
// the G key) flashes all three.

#include "tools/sheet/SheetPages.h"

#include "ui/look/Palette.h"
#include "ui/look/Resources.h"
#include "ui/specimen/Tube.h"

namespace
{
constexpr int tubeW = 200, tubeH = 362;
constexpr int top = 40;
constexpr double flashEvery = 1.7;

// The tube's box and its liquid on the 1240 x 723 canvas; the panel picture is twice that.
const juce::Rectangle<int> canvasTube { 925, 92, tubeW, tubeH };
const juce::Rectangle<float> liquidInTube { 30.0f, 33.0f, 140.0f, 295.0f };

class TubePage : public juce::Component, public sheet::Animated
{
public:
    TubePage()
    {
        for (int i = 0; i < 3; ++i)
        {
            auto& t = i < 2 ? tubes[i] : still;
            t.setBounds (20 + i * (tubeW + 30), top, tubeW, tubeH);
            t.liquid = liquidInTube + t.getPosition().toFloat();
            addAndMakeVisible (t);
            t.animateOnVBlank ([] { return juce::Time::getMillisecondCounterHiRes() * 0.001; });
        }

        generate.setBounds (20, top + tubeH + 14, 110, 30);
        generate.onClick = [this] { zapAll(); };
        addAndMakeVisible (generate);
        setWantsKeyboardFocus (true);

        // Ten frames spread over the loop, small.
        const auto& b = kvui::bundle();
        const int n = (int) thumbs.size();
        for (int i = 0; i < n && b.count > 0; ++i)
            thumbs[(size_t) i] =
                kvui::specimenFrame (i * b.count / n).rescaled (58, 104, juce::Graphics::highResamplingQuality);
    }

    void step (double t) override
    {
        // The tubes run on the display refresh; ticked from here only when it stops (and
        // when the page is rendered with synthetic times).
        for (auto* tube : { &tubes[0], &tubes[1], &still })
            if (juce::Time::getMillisecondCounterHiRes() * 0.001 - tube->lastVBlank >= 0.25)
                tube->tick (t);

        if (tubes[1].now - tubes[1].zapTime >= flashEvery)
            tubes[1].zapTime = tubes[1].now;

        if (t - lastInfo > 0.25)
        {
            lastInfo = t;
            repaint (infoArea());
        }
    }

    bool keyPressed (const juce::KeyPress& k) override
    {
        if (k.getTextCharacter() == 'g' || k.getTextCharacter() == 'G')
        {
            zapAll();
            return true;
        }
        return false;
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (kvui::outside);

        // The panel's own picture of the tube behind the first one.
        const auto& panel = kvui::background();
        const auto first = tubes[0].getBounds();
        if (panel.isValid())
        {
            const auto src = (canvasTube.toFloat() * ((float) panel.getWidth() / 1240.0f)).toNearestInt();
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.setOpacity (1.0f);
            g.drawImage (panel, first.getX(), first.getY(), first.getWidth(), first.getHeight(), src.getX(), src.getY(),
                         src.getWidth(), src.getHeight());
        }

        // A dark liquid behind the other two.
        for (const auto* t : { &tubes[1], &still })
        {
            g.setColour (kvui::screenBg);
            g.fillRect (t->getBounds());
            g.setColour (juce::Colour (0xff1d4a1au));
            g.fillRect (t->liquid);
        }

        const char* captions[] = { "ON THE PANEL", "GENERATE FLASH", "NO FRAMES: STILL SPRITE" };
        g.setFont (kvui::font (12.0f, true));
        g.setColour (kvui::ink);
        for (int i = 0; i < 3; ++i)
            g.drawText (captions[i], 20 + i * (tubeW + 30), top - 22, tubeW, 18, juce::Justification::centredLeft);

        // Tick rate, frame and bubbles of the first tube.
        const auto& t = tubes[0];
        const auto& b = t.getBundle();
        const double dt = t.getSmoothedDt();
        g.setFont (kvui::font (11.5f, false));
        g.setColour (kvui::inkDim);
        g.drawText (juce::String (b.count) + " frames, " + juce::String (b.loopSeconds, 2) + " s loop, margin "
                        + juce::String (b.margin) + "    frame " + juce::String (t.getFrame()) + "    bubbles "
                        + juce::String ((int) t.getBubbles().size()) + "    ticks "
                        + (dt > 0.0 ? juce::String (1.0 / dt, 1) + " Hz" : juce::String ("-")) + "    nudge "
                        + juce::String (t.getPhaseNudge(), 2) + "    G: generate",
                    infoArea(), juce::Justification::centredLeft);

        // A row of the bundle's frames on black.
        int x = 20;
        const int y = top + tubeH + 60;
        for (const auto& img : thumbs)
        {
            g.setColour (juce::Colours::black);
            g.fillRect (x, y, 58, 104);
            if (img.isValid())
            {
                g.setOpacity (1.0f);
                g.drawImageAt (img, x, y);
            }
            x += 64;
        }
    }

private:
    juce::Rectangle<int> infoArea() const { return { 140, top + tubeH + 14, getWidth() - 150, 30 }; }

    void zapAll()
    {
        for (auto* t : { &tubes[0], &tubes[1], &still })
            t->zapTime = t->now;
    }

    // The still tube plays a bundle without frames.
    const juce::MemoryBlock noBytes;
    const kvui::SpecimenBundle noFrames { noBytes.getData(), 0 };
    kvui::SpecimenFrameCache noCache { noFrames };
    kvui::SpecimenSizedFrames noSets { noFrames, noCache };

    kvui::Tube tubes[2];
    kvui::Tube still { noFrames, noSets };
    juce::TextButton generate { "GENERATE" };
    std::array<juce::Image, 10> thumbs;
    double lastInfo = 0.0;
};

const sheet::Register tubePage ("TUBE", 20 + 3 * tubeW + 2 * 30 + 20, top + tubeH + 60 + 104 + 20,
                                [] { return std::make_unique<TubePage>(); });
} // namespace

// Live page: the launch button under its cover, the preset display, the comb panel, the
// lamps, and the response screen's buttons, value fields and voicing pad. The value fields
// and the pad are bound to a real processor (comb 1's BEND and SPIRAL, its voicing).

#include "tools/sheet/SheetPages.h"

#include "processor/PluginProcessor.h"
#include "ui/look/CombLook.h"
#include "ui/controls/CombPanel.h"
#include "ui/controls/CrtButton.h"
#include "ui/controls/CrtValue.h"
#include "ui/controls/LaunchButton.h"
#include "ui/controls/Lcd.h"
#include "ui/controls/Led.h"
#include "ui/look/Palette.h"
#include "ui/look/Resources.h"
#include "ui/controls/VoicingPad.h"

#include <cmath>

namespace
{
// The launch button's stand-by drawing (what shows when the photographs are missing),
// driven by the same cover and press values.
class StandBy : public juce::Component
{
public:
    // Draws the referenced launch button's stand-by picture, and passes clicks through to whatever
    // lies below.
    explicit StandBy (const kvui::LaunchButton& b)
        : button (b)
    {
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override
    {
        // Scales by the width ratio only, so the drawing matches the button when both have the
        // same aspect. Each pair here has equal sizes (202 x 160 and 101 x 80), so s is 1.
        const float s = (float) getWidth() / (float) button.getWidth();
        g.addTransform (juce::AffineTransform::scale (s));
        kvui::drawLaunchStandBy (g, button.buttonArea, button.coverOpen, button.press);
    }

private:
    // Held by reference, so each button must outlive its StandBy. The page declares launch before
    // standBy and stills before stillStandBy.
    const kvui::LaunchButton& button;
};

// A simple stand-in for the response screen: its plot frame, 0 dB line and the comb's
// voicing, so that what the pad draws can be seen.
class ScreenStandIn : public juce::Component
{
public:
    explicit ScreenStandIn (KelvaneProcessor& p)
        : processor (p)
    {
        setInterceptsMouseClicks (false, false);
    }

    void paint (juce::Graphics& g) override
    {
        const auto w = (float) getWidth(), h = (float) getHeight();
        g.setColour (kvui::screenBg);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 16.0f);

        // The plot is inset 14 px on each side, 24 px at the top and 20 px at the bottom, and is
        // clamped at zero for tiny sizes.
        const juce::Rectangle<float> plot (14.0f, 24.0f, juce::jmax (w - 28.0f, 0.0f), juce::jmax (h - 44.0f, 0.0f));
        // The 0 dB line sits 42/46 of the plot's height up from its bottom. At 565 x 200 the plot
        // spans y 24..180, so the line lands near y 37.6.
        const float zeroDb = plot.getBottom() - plot.getHeight() * 42.0f / 46.0f;
        g.setColour (kvui::phosphor.withAlpha ((juce::uint8) 0x1a));
        g.drawRect (plot);
        g.setColour (kvui::phosphor.withAlpha ((juce::uint8) 0x52));
        g.fillRect (plot.getX(), zeroDb, plot.getWidth(), 1.0f);

        g.setFont (kvui::font (11.5f, true));
        g.setColour (kvui::phosphor.withAlpha (0.85f));
        g.drawText ("COMB RESPONSE", juce::Rectangle<float> (16.0f, 6.0f, w - 32.0f, 16.0f),
                    juce::Justification::centredLeft, false);

        if (! showVoicing)
            return;

        // Point k sits k/47 of the way across, so level index 47 lands on the right edge. A level
        // of 1 reaches the 0 dB line and 0 sits on the plot's bottom.
        const auto levels = processor.voicing (0);
        juce::Path curve;
        for (int k = 0; k < (int) levels.size(); ++k)
        {
            const juce::Point<float> pt (plot.getX() + plot.getWidth() * (float) k / 47.0f,
                                         plot.getBottom() - (plot.getBottom() - zeroDb) * levels[(size_t) k]);
            if (k == 0)
                curve.startNewSubPath (pt);
            else
                curve.lineTo (pt);
        }
        // A wide, faint 5 px stroke goes under a thin dashed line (5 px on, 4 px off) drawn over
        // the same curve.
        g.setColour (kvui::phosphor.withAlpha ((juce::uint8) 0x1a));
        g.strokePath (curve, juce::PathStrokeType (5.0f));
        juce::Path dashed;
        const float dashes[] = { 5.0f, 4.0f };
        juce::PathStrokeType (1.4f).createDashedStroke (dashed, curve, dashes, 2);
        g.setColour (juce::Colours::white.interpolatedWith (kvui::phosphor, 0.35f).withAlpha (0.9f));
        g.fillPath (dashed);
    }

    // Switched by the page's DRAW mode, so the curve shows only while the pad is visible.
    bool showVoicing = true;

private:
    KelvaneProcessor& processor;
};

class PanelPage : public juce::Component, public sheet::Animated
{
public:
    PanelPage()
    {
        // Launch button, live: a click opens the cover for 2.5 s with a 0.3 s press.
        launch.buttonArea = { 34.0f, 35.0f, 137.0f, 98.0f };
        launch.setTooltip ("GENERATE a new comb (locked parameters stay as they are; the key sets how wild).");
        // The launch time is the current step time; step() derives the cover and press from the
        // seconds since then.
        launch.onLaunch = [this] { launchTime = now; };
        launch.setBounds (20, 40, 202, 160);
        addAndMakeVisible (launch);
        standBy.setBounds (240, 40, 202, 160);
        addAndMakeVisible (standBy);

        // The three pictures side by side at half size: closed, open, pressed.
        for (int i = 0; i < 3; ++i)
        {
            auto& b = stills[i];
            b.buttonArea = { 17.0f, 17.5f, 68.5f, 49.0f };
            // Only the first still is closed, and only the third is pressed; the middle one is
            // open without a press.
            b.coverOpen = i == 0 ? 0.0f : 1.0f;
            b.press = i == 2 ? 1.0f : 0.0f;
            b.setBounds (20 + i * 105, 232, 101, 80);
            addAndMakeVisible (b);
            // Each still gets a stand-by twin in a second row offset by 320 px, drawn from the
            // same cover and press values.
            stillStandBy[i] = std::make_unique<StandBy> (b);
            stillStandBy[i]->setBounds (340 + i * 105, 232, 101, 80);
            addAndMakeVisible (*stillStandBy[i]);
        }

        // Preset display: the arrows step through a few names, the middle counts generations.
        lcd.setTooltip ("Presets: click for the list, arrows to step through them.");
        lcd.onPrev = [this] { stepPreset (-1); };
        lcd.onNext = [this] { stepPreset (1); };
        lcd.onClick = [this]
        {
            // Clicking the middle of the display only advances the generation shown in its second
            // line.
            ++generation;
            showPreset();
        };
        lcd.setBounds (680, 60, 172, 67);
        addAndMakeVisible (lcd);
        showPreset();

        // Comb panel: keys select, lamps switch combs on and off (the panel shows what it is told).
        combs.onSelect = [this] (int i)
        {
            // The panel does not change its own selection; the page sets selected and repaints.
            combs.selected = i;
            combs.repaint();
        };
        combs.onToggle = [this] (int i)
        {
            // Each lamp click flips that comb's enabled flag, and the page repaints the panel.
            combs.enabled[i] = ! combs.enabled[i];
            combs.repaint();
        };
        combs.setPanelBounds ({ 880, 40, 74, 138 });
        addAndMakeVisible (combs);

        hvLed.setLampBounds ({ 680, 150, 32, 32 });
        armedLed.setLampBounds ({ 726, 150, 32, 32 });
        armedLed.level = 1.0f;
        addAndMakeVisible (hvLed);
        addAndMakeVisible (armedLed);
        for (int i = 0; i < 4; ++i)
        {
            auto& l = levelLeds[i];
            l = std::make_unique<kvui::Led> (i % 2 == 0 ? kvui::phosphor : kvui::cyan);
            // The four lamps show levels 0, 1/3, 2/3 and 1, alternating phosphor and cyan.
            l->level = (float) i / 3.0f;
            l->setLampBounds ({ 772 + i * 30, 156, 24, 24 });
            addAndMakeVisible (*l);
        }

        // The response screen's area with its buttons, fields and the voicing pad.
        const juce::Point<int> crt (20, 350);
        screen.setBounds (crt.x, crt.y, 565, 200);
        addAndMakeVisible (screen);

        pad.setTooltip ("DRAW: draw how loud the resonators ring, by frequency (left: low, right: high; top: full "
                        "level, bottom: silent). The tuning does not change. Double-click: flat again.");
        // The pad reads and writes comb 0's voicing. Each gesture is bracketed by beginLfoEdit and
        // endLfoEdit on the processor, and the undo count in the read-out is repainted after it.
        pad.getLevels = [this] { return processor.voicing (0); };
        pad.onBegin = [this] { processor.beginLfoEdit (0); };
        pad.onChange = [this] (const kvui::VoicingPad::Levels& l)
        {
            processor.setVoicing (0, l);
            screen.repaint();
            repaint (readOut);
        };
        pad.onEnd = [this]
        {
            processor.endLfoEdit();
            repaint (readOut);
        };
        // The pad covers the screen exactly. It is added hidden, and setDrawMode decides whether
        // it shows.
        pad.setBounds (screen.getBounds());
        addChildComponent (pad);

        // A drawing to start from, so the page shows a voicing before anyone draws.
        kvui::VoicingPad::Levels start;
        // The starting shape is 0.55 + 0.4 * cos(0.28 k). k = 0 gives 0.95, and near k = 11 it
        // dips to about 0.15.
        for (size_t k = 0; k < start.size(); ++k)
            start[k] = 0.55f + 0.4f * std::cos ((float) k * 0.28f);
        processor.setVoicing (0, start);

        const struct
        {
            kvui::CrtButton& button;
            juce::Rectangle<int> bounds;
        } buttons[] = { { saveComb, { 138, 6, 78, 17 } },
                        { loadComb, { 222, 6, 78, 17 } },
                        { draw, { 306, 6, 52, 17 } },
                        { flat, { 362, 6, 46, 17 } },
                        { tail, { 483, 46, 70, 16 } } };
        for (const auto& b : buttons)
        {
            // The button bounds are given relative to the screen's corner and moved by crt. For
            // example, SAVE COMB lands at (158, 356).
            b.button.setBounds (b.bounds + crt);
            addAndMakeVisible (b.button);
        }
        saveComb.onClick = [this] { note ("SAVE COMB clicked"); };
        loadComb.onClick = [this] { note ("LOAD COMB clicked"); };
        draw.onClick = [this] { setDrawMode (! drawMode); };
        flat.onClick = [this]
        {
            kvui::VoicingPad::Levels ones;
            ones.fill (1.0f);
            processor.setVoicing (0, ones);
            screen.repaint();
            repaint (readOut);
        };
        tail.onClick = [this]
        {
            // Cycles 0, 1, 2, 0. The button is lit for the two fixed tails and dark for TAIL FREE.
            tailSetting = (tailSetting + 1) % 3;
            const char* captions[] = { "TAIL FREE", "TAIL 4 S", "TAIL 1 S" };
            tail.label = captions[tailSetting];
            tail.lit = tailSetting != 0;
            tail.repaint();
        };

        bend.setTooltip ("BEND: drag up / down, Shift: fine, double-click: 0.");
        spiral.setTooltip ("SPIRAL: drag up / down, Shift: fine, double-click: 0.");
        // SHIFT is set to -0.4 before binding, so the SPIRAL field (bound to "shift") opens on a
        // non-zero value.
        if (auto* shift = processor.apvts.getParameter ("shift"))
            shift->setValueNotifyingHost (shift->convertTo0to1 (-0.4f));
        bend.setParameter (processor.apvts.getParameter ("bend"));
        spiral.setParameter (processor.apvts.getParameter ("shift"));
        bend.setBounds (juce::Rectangle<int> (413, 26, 66, 16) + crt);
        spiral.setBounds (juce::Rectangle<int> (483, 26, 70, 16) + crt);
        addAndMakeVisible (bend);
        addAndMakeVisible (spiral);

        // Runs last, once the pad, FLAT and the screen exist, so DRAW mode starts on with the pad
        // shown.
        setDrawMode (true);
    }

    void step (double seconds) override
    {
        now = seconds;
        const double d = now - launchTime;

        // The editor's frame loop, run at the display rate: the cover eases open for 2.5 s
        // after a launch (30 % of the way per 33 ms frame), the press is one 0.3 s push.
        const float target = d >= 0.0 && d < 2.5 ? 1.0f : 0.0f;
        // The first frame is assumed to be 1/30 s long; later gaps are clamped to 0..0.2 s.
        const double dt = lastStep < 0.0 ? 1.0 / 30.0 : juce::jlimit (0.0, 0.2, now - lastStep);
        lastStep = now;
        // Eases 1 - 0.7^(dt / 0.033) of the remaining distance each frame, which keeps the speed
        // independent of the frame rate. dt = 0.033 moves 30 %, and dt = 0.066 moves 51 %.
        coverValue += (target - coverValue) * (1.0f - (float) std::pow (0.7, dt / 0.033));
        // Snaps within 0.002 so the cover settles exactly on 0 or 1 and stops reporting changes.
        if (std::abs (target - coverValue) < 0.002f)
            coverValue = target;
        // The press is half a sine wave over 0.3 s: 0 at the launch, 1 at 0.15 s and 0 again at
        // 0.3 s.
        const float press =
            d >= 0.0 && d < 0.3 ? (float) std::sin (juce::jmin (d / 0.3, 1.0) * juce::MathConstants<double>::pi) : 0.0f;

        // The stand-by copy is repainted only when setState returns true.
        if (launch.setState (coverValue, press))
            standBy.repaint();

        // Polled because pad gestures and other edits change the undo stack without telling the
        // page.
        if ((int) processor.undoStack.size() != shownUndoSteps)
        {
            shownUndoSteps = (int) processor.undoStack.size();
            repaint (readOut);
        }

        // For 1.1 s after a launch the HV lamp flickers between 0.4 and 1.0 following |sin(53 t)|;
        // otherwise it is dark.
        const float hv = d >= 0.0 && d < 1.1 ? (float) std::abs (std::sin (53.0 * now)) * 0.6f + 0.4f : 0.0f;
        hvLed.setLevel (hv);
    }

    void paint (juce::Graphics& g) override
    {
        g.setFont (kvui::font (11.0f, true));
        g.setColour (kvui::inkDim);
        const struct
        {
            const char* text;
            int x, y;
        } captions[] = { { "LAUNCH (click the button)", 20, 18 },
                         { "STAND-BY DRAWING (no photographs)", 240, 18 },
                         { "CLOSED / OPEN / PRESSED", 20, 214 },
                         { "STAND-BY: CLOSED / OPEN / PRESSED", 340, 214 },
                         { "PRESET DISPLAY", 680, 40 },
                         { "COMB", 880, 20 },
                         { "HV  ARMED  LEVELS 0 .. 1", 680, 188 },
                         { "SCREEN BUTTONS, BEND / SPIRAL (comb 1), VOICING PAD (DRAW mode)", 20, 330 } };
        for (const auto& c : captions)
            g.drawText (c.text, c.x, c.y, 460, 16, juce::Justification::centredLeft, false);

        g.setColour (kvui::ink);
        g.drawText (status, 600, 356, 380, 16, juce::Justification::centredLeft, true);
        const auto v = processor.voicing (0);
        g.setColour (kvui::inkDim);
        g.drawText ("levels 0, 12, 24, 47:  " + juce::String (v[0], 2) + "  " + juce::String (v[12], 2) + "  "
                        + juce::String (v[24], 2) + "  " + juce::String (v[47], 2),
                    readOut.withHeight (16), juce::Justification::centredLeft, true);
        g.drawText ("undo steps: " + juce::String ((int) processor.undoStack.size()), readOut.withTrimmedTop (24),
                    juce::Justification::centredLeft, true);
    }

private:
    void setDrawMode (bool on)
    {
        drawMode = on;
        draw.lit = on;
        draw.repaint();
        flat.setVisible (on);
        pad.setVisible (on);
        screen.showVoicing = on;
        screen.repaint();
    }

    void stepPreset (int delta)
    {
        // Adding the list size before the modulo keeps the index from going negative: from preset
        // 0, a step of -1 gives (0 - 1 + 4) % 4 = 3.
        preset = (preset + delta + (int) std::size (presetNames)) % (int) std::size (presetNames);
        showPreset();
    }

    void showPreset()
    {
        lcd.text = presetNames[preset];
        // The generation is zero-padded to four digits and the seed is 4711 + 97 per preset.
        // Preset 0 at generation 7 shows "GEN 0007  SEED 4711".
        lcd.subText =
            "GEN " + juce::String (generation).paddedLeft ('0', 4) + "  SEED " + juce::String (4711 + preset * 97);
        lcd.repaint();
    }

    void note (const juce::String& s)
    {
        status = s;
        repaint (600, 356, 380, 16);
    }

    KelvaneProcessor processor;
    // Tooltips appear after 700 ms over this page.
    juce::TooltipWindow tooltips { this, 700 };

    kvui::LaunchButton launch;
    // Declared after launch, which it refers to.
    StandBy standBy { launch };
    kvui::LaunchButton stills[3];
    std::unique_ptr<StandBy> stillStandBy[3];
    kvui::Lcd lcd;
    kvui::CombPanel combs;
    kvui::Led hvLed { kvui::red }, armedLed { kvui::amber };
    std::unique_ptr<kvui::Led> levelLeds[4];

    // Declared after processor, whose voicing it draws.
    ScreenStandIn screen { processor };
    kvui::VoicingPad pad;
    kvui::CrtButton saveComb { "SAVE COMB" }, loadComb { "LOAD COMB" }, draw { "DRAW" }, flat { "FLAT" },
        tail { "TAIL FREE" };
    kvui::CrtValue bend { "BEND" }, spiral { "SPIRAL" };

    // Starts false; the constructor's setDrawMode(true) turns DRAW mode on.
    bool drawMode = false;
    int tailSetting = 0;
    const char* presetNames[4] = { "GLASS HARMONICA", "RUSTED BELL", "A VERY LONG PRESET NAME INDEED", "" };
    int preset = 0, generation = 7, shownUndoSteps = 0;
    juce::String status;

    // The voicing levels take the top 16 px of this area, and the undo count starts 24 px down.
    const juce::Rectangle<int> readOut { 600, 380, 380, 40 };

    // The page renderer steps synthetic times from 10 s, so its pictures catch the cover
    // open; in the window the clock is far past this and the cover starts closed.
    double now = 0.0, launchTime = 10.05, lastStep = -1.0;
    // Starts closed and only moves toward the target computed in step().
    float coverValue = 0.0f;
};

const sheet::Register panelPage ("PANEL", 1000, 580, [] { return std::make_unique<PanelPage>(); });
} // namespace

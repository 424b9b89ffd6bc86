// kelvane_sheet: paints every embedded picture and every shared drawing primitive of
// the interface kit onto one PNG, so that artwork and drawing code can be looked over
// together without opening the plug-in; and shows the widgets live, one page each.
//
//     kelvane_sheet [output.png]          the contact sheet (default: kelvane_sheet.png)
//     kelvane_sheet --window [PAGE]       a window with every live page (or one), to try them
//     kelvane_sheet --pages DIR [PAGE]    every live page (or one) to DIR/<page>@1x.png and @2x.png

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/CombLook.h"
#include "ui/look/Palette.h"
#include "ui/look/Resources.h"
#include "tools/sheet/SheetPages.h"

#include <functional>
#include <iterator>
#include <iostream>

namespace
{
// These are the fixed pixel sizes of the contact sheet. heading also uses the width to span its
// rule across the page.
constexpr int sheetWidth = 1640;
constexpr int sheetHeight = 1340;

// Runs `paint` with the origin at the area's corner and drawing clipped to it.
void inside (juce::Graphics& g, juce::Rectangle<int> area, const std::function<void (juce::Graphics&)>& paint)
{
    // The saved state restores the caller's clip and origin when this returns, so the sections can
    // be painted one after another without undoing anything.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area);
    g.setOrigin (area.getPosition());
    paint (g);
}

void caption (juce::Graphics& g, const juce::String& text, int x, int y, float height = 13.0f, bool bold = false,
              juce::Colour colour = kvui::inkDim)
{
    g.setColour (colour);
    g.setFont (kvui::font (height, bold));
    // The text box is always 600 wide and the font height plus 6 tall. Longer text is cut at the
    // box edge rather than ellipsised.
    g.drawText (text, x, y, 600, (int) height + 6, juce::Justification::centredLeft, false);
}

void heading (juce::Graphics& g, const juce::String& text, int x, int y)
{
    caption (g, text, x, y, 16.0f, true, kvui::ink);
    g.setColour (kvui::ink.withAlpha (0.3f));
    // The rule is inset by x on both sides. With x = 20 it runs 1600 px, from 20 to 1620.
    g.fillRect (x, y + 22, sheetWidth - 2 * x, 1);
}

// A picture fitted into a box, or a struck-through box when the resource is missing.
void picture (juce::Graphics& g, const juce::Image& img, juce::Rectangle<int> box, const juce::String& label)
{
    g.setColour (kvui::edge);
    g.fillRect (box);

    // The box is filled with the edge colour first. A valid image is then centred inside a 4 px
    // margin; an invalid one is crossed out in red.
    if (img.isValid())
    {
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setOpacity (1.0f);
        g.drawImage (img, box.toFloat().reduced (4.0f), juce::RectanglePlacement::centred);
    }
    else
    {
        g.setColour (kvui::red);
        g.drawLine (juce::Line<int> (box.getTopLeft(), box.getBottomRight()).toFloat(), 2.0f);
        g.drawLine (juce::Line<int> (box.getBottomLeft(), box.getTopRight()).toFloat(), 2.0f);
    }

    // The caption gives the image's pixel size, for example "160 x 160", so the real size of a
    // resource can be read beside its fitted preview.
    const auto size =
        img.isValid() ? juce::String (img.getWidth()) + " x " + juce::String (img.getHeight()) : "missing";
    caption (g, label + "  " + size, box.getX(), box.getBottom() + 2, 11.0f);
}

// Each field is one visual state of a key. w and h are the button size in pixels; down is passed
// to the look as the pressed flag.
struct KeySpec
{
    juce::String text;
    int w, h;
    bool toggled, red, down, enabled;
};

void key (juce::Graphics& g, kvui::CombLookAndFeel& lnf, const KeySpec& k, int x, int y)
{
    juce::TextButton b (k.text);
    b.setSize (k.w, k.h);
    b.getProperties().set ("lit", true);
    b.getProperties().set ("red", k.red);
    b.setToggleState (k.toggled, juce::dontSendNotification);
    b.setEnabled (k.enabled);

    // The clip reaches 4 px past each edge of the button, and the origin is then moved 4 px back
    // in, so anything the look draws just outside the button still shows.
    inside (g, { x - 4, y - 4, k.w + 8, k.h + 8 },
            [&] (juce::Graphics& kg)
            {
                kg.setOrigin ({ 4, 4 });
                lnf.drawButtonBackground (kg, b, juce::Colours::black, false, k.down);
                lnf.drawButtonText (kg, b, false, k.down);
            });
}

void paintPictures (juce::Graphics& g, int top)
{
    heading (g, "EMBEDDED PICTURES", 20, top);
    const int y = top + 34;
    picture (g, kvui::background(), { 20, y, 420, 250 }, "bg_comb_jpg");
    picture (g, kvui::knobCap(), { 460, y, 160, 160 }, "knob_comb_png");
    picture (g, kvui::keySwitchImage(), { 640, y, 160, 160 }, "keyswitch_png");
    picture (g, kvui::specimenSprite(), { 820, y, 140, 250 }, "specimen_comb_png");

    const char* launchNames[] = { "launch 0 closed", "launch 1 open", "launch 2 pressed" };
    for (int i = 0; i < 3; ++i)
        picture (g, kvui::launchImage (i), { 980 + i * 210, y, 200, 160 }, launchNames[i]);

    picture (g, kvui::keyImage (false, false), { 460, y + 190, 90, 90 }, "grey");
    picture (g, kvui::keyImage (true, false), { 570, y + 190, 90, 90 }, "lit");
    picture (g, kvui::keyImage (true, true), { 680, y + 190, 90, 90 }, "red");
}

void paintKeys (juce::Graphics& g, kvui::CombLookAndFeel& lnf, int top)
{
    heading (g, "KEYS (grey, lit, red; up, down, disabled; long labels)", 20, top);
    int y = top + 40;

    const char* rows[] = { "grey", "lit", "red" };
    for (int row = 0; row < 3; ++row)
    {
        // Row 0 is grey, row 1 lit and row 2 red. All eight key variants are drawn in every row so
        // the states can be compared column by column.
        const bool lit = row > 0, red = row == 2;
        caption (g, rows[row], 20, y + 6);
        int x = 80;
        key (g, lnf, { "GENERATE", 96, 30, lit, red, false, true }, x, y);
        x += 112;
        key (g, lnf, { "GENERATE", 96, 30, lit, red, true, true }, x, y);
        x += 112;
        key (g, lnf, { "GENERATE", 96, 30, lit, red, false, false }, x, y);
        x += 112;
        key (g, lnf, { "SAVE", 60, 24, lit, red, false, true }, x, y + 3);
        x += 76;
        key (g, lnf, { "SHOW PRESET FOLDER", 96, 30, lit, red, false, true }, x, y);
        x += 112;
        key (g, lnf, { "SHOW PRESET FOLDER", 60, 30, lit, red, false, true }, x, y);
        x += 76;
        key (g, lnf, { "NUKE", 140, 44, lit, red, false, true }, x, y - 7);
        x += 156;
        key (g, lnf, { "1", 24, 20, lit, red, false, true }, x, y + 5);
        // Rows sit 50 px apart. The legend after the loop is placed at y - 6, just under the last
        // row.
        y += 50;
    }
    caption (g, "up / down / disabled / small / long / too long (shrinks, min 9.5) / big / tiny", 80, y - 6, 11.0f);

    // Lock toggles: open, shut; up and down.
    int x = 1080;
    caption (g, "locks: open, shut, open down, shut down", x, top + 40, 11.0f);
    const struct
    {
        bool locked, down;
    } locks[] = { { false, false }, { true, false }, { false, true }, { true, true } };

    for (const auto& l : locks)
    {
        juce::ToggleButton t;
        t.setSize (26, 22);
        t.setToggleState (l.locked, juce::dontSendNotification);
        inside (g, { x, top + 66, 26, 22 },
                [&] (juce::Graphics& lg) { kvui::lockLook().drawToggleButton (lg, t, false, l.down); });

        // The same, four times larger, to see the padlock's shape.
        juce::Image big (juce::Image::ARGB, 26, 22, true);
        {
            juce::Graphics bg (big);
            kvui::lockLook().drawToggleButton (bg, t, false, l.down);
        }
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setOpacity (1.0f);
        g.drawImage (big, x - 4, top + 100, 104, 88, 0, 0, 26, 22);
        x += 120;
    }
}

void paintLedsAndTags (juce::Graphics& g, int top)
{
    heading (g, "LEDS (levels 0, 0.1, 0.5, 1; sizes 11 and 12.6) AND VALUE TAGS", 20, top);
    const juce::Colour colours[] = { kvui::phosphor, kvui::amber, kvui::cyan, kvui::red, kvui::violet };
    const float levels[] = { 0.0f, 0.1f, 0.5f, 1.0f };

    for (int c = 0; c < 5; ++c)
        for (int l = 0; l < 4; ++l)
        {
            // Each colour takes a 200 px block holding four levels 46 px apart. Colour 1 at level
            // 2: cx = 50 + 92 + 200 = 342.
            const float cx = 50.0f + (float) (l * 46 + c * 200);
            kvui::drawLed (g, { cx, (float) top + 60.0f }, 11.0f, colours[c], levels[l]);
            // The size 0.42 * 30 gives the 12.6 named in the heading.
            kvui::drawLed (g, { cx, (float) top + 100.0f }, 0.42f * 30.0f, colours[c], levels[l]);
        }

    const struct
    {
        int width;
        const char* text;
        juce::Colour colour;
    } tags[] = { { 96, "0.50", kvui::phosphor }, { 96, "-12.50 dB", kvui::amber }, { 40, "-12.50 dB", kvui::amber },
                 { 70, "1/16 D", kvui::cyan },   { 120, "2400 Hz", kvui::violet }, { 56, "FREE", kvui::red } };

    int x = 1020;
    for (const auto& t : tags)
    {
        const juce::Rectangle<float> area ((float) x, (float) top + 50.0f, (float) t.width, 20.0f);
        g.setColour (kvui::olive);
        // An olive strip 10 px taller above and below sits behind each tag, so tags are seen on
        // the panel colour rather than on the sheet's.
        g.fillRect (area.expanded (0.0f, 10.0f));
        kvui::drawValueTag (g, area, t.text, t.colour);
        x += t.width + 10;
        if (x > sheetWidth - 140)
            x = 1020, top += 50;
    }
}

void paintMenuAndTooltips (juce::Graphics& g, kvui::CombLookAndFeel& lnf, int top)
{
    heading (g, "POPUP MENU, TOOLTIPS, CORNER RESIZER", 20, top);
    const int y = top + 40;

    struct Item
    {
        const char* text;
        bool separator, active, highlighted, ticked, subMenu, header;
    };
    const Item items[] = {
        { "FACTORY", false, true, false, false, false, true },
        { "Glass Harmonica", false, true, false, true, false, false },
        { "Rusted Bell (highlighted)", false, true, true, false, false, false },
        { "Inactive item", false, false, false, false, false, false },
        { "Highlighted but inactive", false, false, true, false, false, false },
        { "", true, true, false, false, false, false },
        { "User presets", false, true, false, false, true, false },
        { "A very long preset name that does not fit in the menu", false, true, false, false, false, false },
    };

    const int menuWidth = 260, itemHeight = 24;
    // Eight items of 24 px plus a 4 px inset top and bottom give 200 px.
    const int menuHeight = (int) std::size (items) * itemHeight + 8;
    inside (g, { 20, y, menuWidth, menuHeight },
            [&] (juce::Graphics& mg)
            {
                lnf.drawPopupMenuBackground (mg, menuWidth, menuHeight);
                int iy = 4;
                for (const auto& it : items)
                {
                    const juce::Rectangle<int> area (0, iy, menuWidth, itemHeight);
                    if (it.header)
                        lnf.drawPopupMenuSectionHeader (mg, area, it.text);
                    else
                        lnf.drawPopupMenuItem (mg, area, it.separator, it.active, it.highlighted, it.ticked, it.subMenu,
                                               it.text, {}, nullptr, nullptr);
                    iy += itemHeight;
                }
            });

    // Tooltips sized as the framework would size them.
    const juce::String tips[] = { "Feedback of the comb loop",
                                  "Damping inside the feedback loop: higher values darken the ringing and "
                                  "shorten the tail of every comb in the stage. Hold Shift for fine steps." };
    int tx = 320;
    for (const auto& tip : tips)
    {
        // A 2000 x 2000 parent area keeps the framework from clipping or moving the tooltip, so
        // only its natural size is measured. That size is then used for both the clip and the
        // drawing.
        const auto b = lnf.getTooltipBounds (tip, { 0, 0 }, { 0, 0, 2000, 2000 });
        inside (g, { tx, y, b.getWidth(), b.getHeight() },
                [&] (juce::Graphics& tg) { lnf.drawTooltip (tg, tip, b.getWidth(), b.getHeight()); });
        caption (g, juce::String (b.getWidth()) + " x " + juce::String (b.getHeight()), tx, y + b.getHeight() + 2,
                 11.0f);
        tx += b.getWidth() + 30;
    }

    // Corner resizer: idle, hovered, dragging, shown at 3 x.
    int rx = 1080;
    for (int state = 0; state < 3; ++state)
    {
        // Each resizer state is drawn 20 x 20 on olive and shown at 60 x 60.
        juce::Image r (juce::Image::ARGB, 20, 20, true);
        {
            juce::Graphics rg (r);
            rg.fillAll (kvui::olive);
            lnf.drawCornerResizer (rg, 20, 20, state == 1, state == 2);
        }
        g.setOpacity (1.0f);
        g.drawImage (r, rx, y, 60, 60, 0, 0, 20, 20);
        // state 1 passes the "over" flag and state 2 the "drag" flag.
        caption (g, state == 0 ? "idle" : state == 1 ? "over" : "drag", rx, y + 62, 11.0f);
        rx += 90;
    }
}

void paintPaletteAndType (juce::Graphics& g, int top)
{
    heading (g, "PALETTE AND TYPE", 20, top);
    const struct
    {
        const char* name;
        juce::Colour colour;
    } swatches[] = { { "outside", kvui::outside },   { "ink", kvui::ink },
                     { "inkDim", kvui::inkDim },     { "olive", kvui::olive },
                     { "edge", kvui::edge },         { "key", kvui::key },
                     { "glass", kvui::glass },       { "phosphor", kvui::phosphor },
                     { "phosDeep", kvui::phosDeep }, { "screenBg", kvui::screenBg },
                     { "violet", kvui::violet },     { "amber", kvui::amber },
                     { "cyan", kvui::cyan },         { "red", kvui::red },
                     { "hazard", kvui::hazard },     { "zap", kvui::zap } };

    int x = 20;
    for (const auto& s : swatches)
    {
        g.setColour (s.colour);
        g.fillRect (x, top + 34, 90, 40);
        g.setColour (kvui::ink.withAlpha (0.4f));
        g.drawRect (x, top + 34, 90, 40, 1);
        caption (g, s.name, x, top + 76, 11.0f);
        x += 100;
    }

    int y = top + 104;
    for (const bool bold : { true, false })
    {
        int tx = 20;
        for (const float h : { 9.5f, 11.0f, 12.5f, 13.5f, 16.0f, 24.0f })
        {
            caption (g, juce::String (h, 1) + (bold ? " Bold" : " Medium"), tx, y, h, bold, kvui::ink);
            // Each sample advances by 11 times its height, e.g. 104 px after the 9.5 sample, so
            // larger sizes get wider slots.
            tx += (int) (h * 11.0f);
        }
        y += 34;
    }
    const auto& t = kvui::typefaceBold();
    // A null bold typeface is reported as a fallback rather than skipped, so a missing embedded
    // font shows on the sheet.
    caption (g,
             "typeface: " + (t != nullptr ? t->getName() + " / " + t->getStyle() : juce::String ("MISSING (fallback)")),
             20, y, 11.0f);
}
} // namespace

static int writeContactSheet (const juce::String& path)
{
    // An empty path falls back to kelvane_sheet.png. The name is resolved against the working
    // directory.
    const juce::File out = juce::File::getCurrentWorkingDirectory().getChildFile (
        path.isNotEmpty() ? path : juce::String ("kelvane_sheet.png"));

    kvui::CombLookAndFeel lnf;
    juce::Image sheet (juce::Image::ARGB, sheetWidth, sheetHeight, true);
    {
        // The Graphics context is scoped so all drawing into the image ends before it is written
        // out.
        juce::Graphics g (sheet);
        g.fillAll (kvui::outside);
        caption (g, "KELVANE INTERFACE KIT", 20, 10, 22.0f, true, kvui::phosphor);

        // The tops of the sections are fixed offsets chosen to stack them down the 1340 px page
        // without overlap.
        paintPictures (g, 50);
        paintKeys (g, lnf, 400);
        paintLedsAndTags (g, 660);
        paintMenuAndTooltips (g, lnf, 820);
        paintPaletteAndType (g, 1130);
    }

    // The exit code is 0 when the PNG was written and 1 otherwise. writePng reports the path or
    // the error itself.
    return sheet::writePng (sheet, out) ? 0 : 1;
}

namespace
{
// A JUCEApplication, so that the framework installs its own X error handlers: a bare X
// server without a window manager lacks atoms that the framework's windows ask for.
class SheetApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "kelvane_sheet"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        const auto args = getCommandLineParameterArray();
        // Asking for a missing argument from a juce::StringArray gives an empty string. So no
        // arguments means mode is empty and the contact sheet goes to the default file, and an
        // absent PAGE selects every page.
        const juce::String mode = args[0];

        if (mode == "--window")
        {
            // The window is kept in a member so it stays open after initialise returns. A null
            // result means no page matched, and the app exits with 2.
            window = sheet::openWindow (args[1]);
            if (window == nullptr)
                finish (2);
            return;
        }
        if (mode == "--pages")
        {
            if (args.size() < 2)
            {
                std::cerr << "kelvane_sheet --pages DIR [PAGE]" << std::endl;
                finish (2);
                return;
            }
            // args[2] is the optional page name. The render's 0, 1 or 2 becomes the process exit
            // code.
            finish (sheet::renderPages (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]), args[2]));
            return;
        }
        finish (writeContactSheet (mode));
    }

    void shutdown() override { window.reset(); }
    void systemRequestedQuit() override { quit(); }

private:
    // The return value is set before quit so the message loop ends with that code.
    void finish (int code)
    {
        setApplicationReturnValue (code);
        quit();
    }

    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

// The framework's START_JUCE_APPLICATION is refused in code built with the plug-in's
// settings, so the two lines it stands for are written out.
int main (int argc, char* argv[])
{
    // Installs the factory the framework calls to create the application, then hands argc and argv
    // to its main loop.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return new SheetApp(); };
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}

/*
 * Supplies the instrument's look-and-feel and the drawing helpers that widgets share. Keys are
 * drawn from cap images sliced so their ends keep shape, with glow and shadow under them. Menus
 * and tooltips are drawn in screen colours. Typefaces are chosen by whether the requested style
 * names Bold, and the window renderer is replaced by CopyingRenderer. DefaultLookAndFeelHolder
 * installs the look as process default and clears the typeface cache on both ends of its life.
 * ledReach, ledRoom, keyTextFont and valueTagLayout give the sizes that drawLed, drawButtonText
 * and drawValueTag draw with.
 */
#include "ui/look/CombLook.h"

#include "ui/look/CopyingRenderer.h"
#include "ui/look/Resources.h"

#include <cmath>

namespace kvui
{
namespace
{
const juce::Colour keyTextColour { 0xeb1d1e19u };
const juce::Colour keyTextDisabled { 0x8c1d1e19u };
const juce::Colour redGlow { 0x38e8402eu };
const juce::Colour ledBezel { 0xff2a2b26u };
const juce::Colour padlockShut { 0xd91d1e19u };
const juce::Colour padlockOpen { 0x8c1d1e19u };

// True when `style` holds "Bold" as a whole word, in any letter case
// ("Bold", "bold italic"), but not inside a longer word ("ExtraBold").
bool styleIsBold (const juce::String& style)
{
    // Each pass skips separators, then takes one run of letters and digits as a word; "Semi-Bold"
    // yields "Semi" and then "Bold", which matches.
    auto p = style.getCharPointer();

    while (! p.isEmpty())
    {
        while (! p.isEmpty() && ! p.isLetterOrDigit())
            ++p;

        const auto start = p;

        while (! p.isEmpty() && p.isLetterOrDigit())
            ++p;

        // A trailing separator leaves an empty word, which fails the comparison before the outer
        // loop ends.
        if (juce::String (start, p).equalsIgnoreCase ("bold"))
            return true;
    }

    return false;
}

bool flag (const juce::Button& b, const juce::Identifier& name)
{
    // A button without the property reads as false.
    return (bool) b.getProperties().getWithDefault (name, false);
}

// Shared by getTooltipBounds and drawTooltip, so the wrap that is measured is the wrap that is
// drawn.
juce::TextLayout tooltipLayout (const juce::String& text, juce::Colour colour, float width)
{
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.setJustification (juce::Justification::topLeft);
    s.append (text, font (13.0f, false), colour);

    juce::TextLayout layout;
    layout.createLayout (s, width);
    return layout;
}

void drawSlice (juce::Graphics& g, const juce::Image& img, juce::Rectangle<int> source, juce::Rectangle<float> box)
{
    // Returns early when the middle slice has no width, which happens once a cap's ends take the
    // whole box.
    if (source.isEmpty() || box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
        return;

    g.drawImage (img.getClippedImage (source), box, juce::RectanglePlacement::stretchToFit);
}
} // namespace

//==============================================================================
CombLookAndFeel::CombLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, screenBg);
    setColour (juce::PopupMenu::textColourId, phosphor);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, phosDeep);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour (juce::TooltipWindow::textColourId, phosphor);
}

juce::Typeface::Ptr CombLookAndFeel::getTypefaceForFont (const juce::Font& f)
{
    // Bold styles get the embedded bold face and all others the medium one; a missing face falls
    // back to the stock lookup.
    const auto& t = styleIsBold (f.getTypefaceStyle()) ? typefaceBold() : typefaceMedium();

    if (t != nullptr)
        return t;

    return juce::LookAndFeel::getTypefaceForFont (f);
}

void CombLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool,
                                            bool shouldDrawButtonAsDown)
{
    // A key lights only while toggled on, and only if clicking toggles it or it carries "lit"; a
    // momentary key with "lit" set thus follows its toggle state.
    const bool lit = (b.getClickingTogglesState() || flag (b, "lit")) && b.getToggleState();
    const bool red = flag (b, "red");

    drawKey (g, b.getLocalBounds().toFloat().reduced (1.0f), lit, shouldDrawButtonAsDown, b.isEnabled(), red);
}

juce::Font keyTextFont (const juce::String& text, juce::Rectangle<float> a)
{
    // Starts at 68% of the area height, held to 11..12.5. It then shrinks in proportion when the
    // text is too wide, never below 9.5. For example, height 20 gives 13.6, clamped to 12.5; text
    // 120 wide in a 90-wide area then gives 12.5 * 90 / 120 = 9.375, raised to 9.5.
    const float h1 = juce::jlimit (11.0f, 12.5f, 0.68f * a.getHeight());
    auto f = font (h1, true);
    const float textWidth = f.getStringWidthFloat (text);

    if (textWidth > a.getWidth())
        f = font (juce::jmax (9.5f, h1 * a.getWidth() / textWidth), true);

    return f;
}

void CombLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool shouldDrawButtonAsDown)
{
    // The text sinks by one pixel with the pressed key.
    const juce::Rectangle<float> a (4.0f, shouldDrawButtonAsDown ? 3.0f : 2.0f,
                                    (float) juce::jmax (0, b.getWidth() - 8),
                                    (float) juce::jmax (0, b.getHeight() - 6));

    g.setColour (b.isEnabled() ? keyTextColour : keyTextDisabled);
    g.setFont (keyTextFont (b.getButtonText(), a));
    g.drawText (b.getButtonText(), a, juce::Justification::centred, false);
}

//==============================================================================
void CombLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (screenBg);
    g.setColour (phosphor.withAlpha (0.5f));
    g.drawRect (0, 0, width, height, 1);
}

void CombLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                         bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                         const juce::String& text, const juce::String&, const juce::Drawable*,
                                         const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (phosphor.withAlpha (0.25f));
        // A 1-px line at mid-height, inset 8 px from each side.
        g.fillRect (area.getX() + 8, area.getY() + area.getHeight() / 2, juce::jmax (0, area.getWidth() - 16), 1);
        return;
    }

    const juce::Rectangle<int> r (area.getX() + 2, area.getY() + 1, juce::jmax (0, area.getWidth() - 4),
                                  juce::jmax (0, area.getHeight() - 2));

    // Only active items get the highlight fill; inactive ones are just dimmed to 40% below.
    if (isActive && isHighlighted)
    {
        g.setColour (phosDeep);
        g.fillRect (r);
    }

    g.setColour ((isHighlighted ? juce::Colours::white : phosphor).withAlpha (isActive ? 1.0f : 0.4f));
    g.setFont (getPopupMenuFont());

    const int x = area.getX() + 12;
    const int y = area.getY() + 1;
    const int textWidth = juce::jmax (0, area.getWidth() - 24);
    const int textHeight = juce::jmax (0, area.getHeight() - 2);
    // The text always starts after the tick column, so ticked and unticked labels line up; the
    // column is 14 px or the text width if smaller.
    const int tickWidth = juce::jmin (textWidth, 14);

    if (isTicked)
        g.drawText (">", x, y, tickWidth, textHeight, juce::Justification::centredLeft, true);

    g.drawText (text, x + tickWidth, y, textWidth - tickWidth, textHeight, juce::Justification::centredLeft, true);

    if (hasSubMenu)
    {
        // The submenu arrow sits at the right end of the inset row r, up to 16 px wide.
        const int arrowWidth = juce::jmin (r.getWidth(), 16);
        g.drawText (">", r.getRight() - arrowWidth, y, arrowWidth, textHeight, juce::Justification::centred, true);
    }
}

void CombLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                  const juce::String& sectionName)
{
    g.setColour (amber);
    g.setFont (font (11.5f, true));
    // Section names share the items' 12 px inset but sit on the bottom of their area, just above
    // the items they head.
    g.drawText (sectionName, area.getX() + 12, area.getY(), juce::jmax (0, area.getWidth() - 24), area.getHeight(),
                juce::Justification::bottomLeft, true);
}

juce::Font CombLookAndFeel::getPopupMenuFont()
{
    return font (13.5f, false);
}

//==============================================================================
juce::Rectangle<int> CombLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> p,
                                                        juce::Rectangle<int> parentArea)
{
    // Long tips wrap rather than run across the window.
    const int t = juce::jmin ((int) font (13.0f, false).getStringWidthFloat (tipText), 336);
    // Laying out at t + 4 matches drawTooltip's width - 20 once w = t + 24, so the height measured
    // here is the one drawn; a 400-px tip is capped at t 336 and laid out at 340.
    const int textHeight = (int) tooltipLayout (tipText, phosphor, (float) (t + 4)).getHeight();

    const int w = t + 24;
    // The 24 and 14 leave the 10 px side and 7 px top and bottom margins that drawTooltip uses.
    const int h = textHeight + 14;

    // Open away from the pointer, towards the middle of the parent area.
    const int x = p.x > parentArea.getX() + parentArea.getWidth() / 2 ? p.x - (w + 12) : p.x + 24;
    // A pointer in the lower right half opens the tip up and left, w + 12 left of and h + 6 above
    // the pointer; constrainedWithin then pulls any overhang back inside.
    const int y = p.y > parentArea.getY() + parentArea.getHeight() / 2 ? p.y - (h + 6) : p.y + 6;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void CombLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (screenBg);
    g.setColour (phosphor.withAlpha (0.5f));
    g.drawRect (0, 0, width, height, 1);

    tooltipLayout (text, phosphor, (float) (width - 20))
        .draw (g, juce::Rectangle<float> (10.0f, 7.0f, (float) (width - 20), (float) (height - 14)));
}

//==============================================================================
void CombLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // Full strength while dragging, 0.85 under the mouse, 0.45 otherwise.
    const float a = isMouseDragging ? 1.0f : (isMouseOver ? 0.85f : 0.45f);
    const float fw = (float) w, fh = (float) h;

    // Three diagonals at a quarter, a half and three quarters of the width, each a wide faint
    // stroke under a thin solid one.
    for (const float fraction : { 0.25f, 0.5f, 0.75f })
    {
        const float d = fraction * fw;
        const juce::Line<float> line (fw - d, fh, fw, fh - d);

        g.setColour (ink.withAlpha (0.18f * a));
        g.drawLine (line, 4.0f);
        g.setColour (ink.withAlpha (a));
        g.drawLine (line, 1.4f);
    }
}

std::unique_ptr<juce::LowLevelGraphicsContext>
CombLookAndFeel::createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                                        const juce::RectangleList<int>& initialClip)
{
    // Called for the window's paints while this look is its look-and-feel, so every such paint
    // goes through CopyingRenderer.
    return std::make_unique<CopyingRenderer> (imageToRenderOn, origin, initialClip);
}

//==============================================================================
DefaultLookAndFeelHolder::DefaultLookAndFeelHolder()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // Fonts are cached by name: drop faces resolved under the previous default, or
    // widgets keep drawing in them.
    juce::Typeface::clearTypefaceCache();
}

DefaultLookAndFeelHolder::~DefaultLookAndFeelHolder()
{
    // The destructor body runs before the lookAndFeel member is destroyed, so the default is unset
    // while the look still exists.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

//==============================================================================
void LockLook::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool, bool shouldDrawButtonAsDown)
{
    const bool locked = b.getToggleState();
    drawKey (g, b.getLocalBounds().toFloat().reduced (1.0f), locked, shouldDrawButtonAsDown, true, false);

    const float w = (float) b.getWidth(), h = (float) b.getHeight();
    // The inset key's centre, dropped 1.5 px, or 2.5 px while pressed, the same one-pixel sink as
    // the key text.
    const juce::Point<float> c (1.0f + juce::jmax (0.0f, w - 2.0f) / 2.0f,
                                1.0f + juce::jmax (0.0f, h - 2.0f) / 2.0f + (shouldDrawButtonAsDown ? 2.5f : 1.5f));

    g.setColour (locked ? padlockShut : padlockOpen);
    // The padlock body: 10 by 8, its top edge at c.y - 4.
    g.fillRoundedRectangle (c.x - 5.0f, c.y - 4.0f, 10.0f, 8.0f, 1.5f);

    // The shackle drops into the body when shut and stays lifted when open.
    juce::Path shackle;
    shackle.startNewSubPath (c.x - 3.2f, c.y - 4.0f);
    shackle.lineTo (c.x - 3.2f, c.y - 6.3f);
    // The shackle's top is a half circle of radius 3.2 around c.y - 6.3, from the left leg round
    // to the right.
    shackle.addCentredArc (c.x, c.y - 6.3f, 3.2f, 3.2f, 0.0f, -juce::MathConstants<float>::halfPi,
                           juce::MathConstants<float>::halfPi, false);
    // Locked, the right leg reaches the body top at c.y - 4; open, it stops 2 px short at c.y - 6.
    shackle.lineTo (c.x + 3.2f, locked ? c.y - 4.0f : c.y - 6.0f);

    g.strokePath (shackle, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

LockLook& lockLook()
{
    // A function-local static: one shared instance, built on first call.
    static LockLook l;
    return l;
}

//==============================================================================
namespace
{
// The cap image in three slices, and the pressed shade over it: the rounded ends keep
// their shape, only the middle stretches.
void drawCap (juce::Graphics& g, const juce::Image& img, juce::Rectangle<float> r, bool down)
{
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const int iw = img.getWidth(), ih = img.getHeight();
    // Each end slice is 42% of the image width; a 100-px image gives ends of 42 and a middle of
    // 16.
    const int s = (int) (0.42f * (float) iw);
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // On screen the ends are 42% of the box height, but at most half its width: a 60 by 20 box
    // gives k = 8.4 and a middle of 43.2.
    const float k = juce::jmin (0.5f * w, 0.42f * h);

    // Each box is widened by a quarter pixel on either side so that neighbours overlap
    // and no seam shows between them.
    auto widened = [] (float left, float top, float width, float height)
    { return juce::Rectangle<float> (left - 0.25f, top, width + 0.5f, height); };

    drawSlice (g, img, { 0, 0, s, ih }, widened (x, y, juce::jmax (k, 0.0f), h));
    drawSlice (g, img, { s, 0, iw - 2 * s, ih }, widened (x + k, y, juce::jmax (0.0f, w - 2.0f * k), h));
    drawSlice (g, img, { iw - s, 0, s, ih }, widened (x + w - k, y, k, h));

    if (down)
    {
        g.setColour (juce::Colours::black.withAlpha (0.18f));
        // The pressed shade is inset by 14% of the height and moved down 1 px.
        g.fillRoundedRectangle (r.reduced (0.14f * h).translated (0.0f, 1.0f), 3.0f);
    }
}
} // namespace

void drawKey (juce::Graphics& g, juce::Rectangle<float> r, bool lit, bool down, bool enabled, bool red)
{
    const auto& img = keyImage (lit, red);

    if (! img.isValid())
        return;

    // The glow goes first, 2 px beyond the key, so the shadow and cap cover all but its rim.
    if (lit)
    {
        g.setColour (red ? redGlow : amber.withAlpha (0.22f));
        g.fillRoundedRectangle (r.expanded (2.0f), 6.0f);
    }

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // The shadow sits 1.5 px right and 2.5 px down, inset 1 px, under the cap drawn next.
    g.fillRoundedRectangle (r.translated (1.5f, 2.5f).reduced (1.0f), 4.0f);

    if (enabled)
    {
        drawCap (g, img, r, down);
    }
    else
    {
        // Faded as a whole: fading each slice on its own would darken the half-pixel
        // overlaps between them into visible seams.
        juce::Graphics::ScopedSaveState state (g);
        // The layer is clipped to the key plus one pixel, enough for the quarter-pixel widening of
        // the slices.
        g.reduceClipRegion (r.expanded (1.0f).getSmallestIntegerContainer());
        g.beginTransparencyLayer (0.55f);
        drawCap (g, img, r, down);
        g.endTransparencyLayer();
    }

    // Leaves the context at full opacity for whatever the caller draws next.
    g.setOpacity (1.0f);
}

namespace
{
// The lit lamp's halo, in lens diameters from the centre; the drop shadow, a little larger
// than the bezel and offset down, is what reaches farthest on a tiny lamp.
constexpr float ledHaloRadius = 1.6f;
constexpr float ledShadowGrowth = 5.0f;
const juce::Point<float> ledShadowOffset { 0.6f, 1.0f };
} // namespace

float ledReach (float size)
{
    // On a size-8 lamp the halo wins (12.8 against 0.5 * 13 + 1 = 7.5); on a size-2 lamp the
    // shadow does (4.5 against 3.2).
    return juce::jmax (ledHaloRadius * size, 0.5f * (size + ledShadowGrowth) + ledShadowOffset.y);
}

int ledRoom (juce::Rectangle<float> box, juce::Point<float> centre, float size)
{
    const float r = ledReach (size);
    // The largest amount the reach circle overhangs any side; a 20-px box with a size-8 lamp at
    // its centre overhangs by 2.8, giving room 3 + 1 = 4.
    const float overhang = juce::jmax (box.getX() - (centre.x - r), centre.x + r - box.getRight(),
                                       box.getY() - (centre.y - r), centre.y + r - box.getBottom());
    // One pixel more for the antialiased rim.
    return overhang > 0.0f ? (int) std::ceil (overhang) + 1 : 0;
}

void drawLed (juce::Graphics& g, juce::Point<float> c, float d, juce::Colour k, float level)
{
    // A NaN level (an unset meter, say) must not reach the colour maths.
    const float l = std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : 0.0f;

    auto disc = [c] (float diameter, juce::Point<float> offset = {})
    { return juce::Rectangle<float> (diameter, diameter).withCentre (c + offset); };

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    // Drawn from back to front: the shadow disc, d + 5 wide and offset, then the bezel, d + 4
    // wide, then halo, lens and highlight.
    g.fillEllipse (disc (d + ledShadowGrowth, ledShadowOffset));

    g.setColour (ledBezel);
    g.fillEllipse (disc (d + 4.0f));

    // The halo's gradient radius, 1.6 d, equals the radius of its disc, so it fades to nothing at
    // the edge.
    if (l > 0.02f)
    {
        g.setGradientFill (juce::ColourGradient (k.withAlpha (0.35f * l), c, k.withAlpha (0.0f),
                                                 c + juce::Point<float> (ledHaloRadius * d, 0.0f), true));
        g.fillEllipse (disc (2.0f * ledHaloRadius * d));
    }

    // Each channel scaled to 0.3125, so a channel of 255 becomes 79.
    const juce::Colour dark ((juce::uint8) ((float) k.getRed() * 0.3125f),
                             (juce::uint8) ((float) k.getGreen() * 0.3125f),
                             (juce::uint8) ((float) k.getBlue() * 0.3125f));

    // The lens blends from that dark shade toward the lit colours by level: at 0 it is all dark,
    // at 1 a brighter spot up-left fades to the plain colour.
    g.setGradientFill (juce::ColourGradient (
        dark.interpolatedWith (k.brighter (0.5f), l), c + juce::Point<float> (-0.2f * d, -0.2f * d),
        dark.interpolatedWith (k, l), c + juce::Point<float> (0.5f * d, 0.5f * d), true));
    g.fillEllipse (disc (d));

    g.setColour (juce::Colours::white.withAlpha (0.35f));
    // A fixed white highlight up and to the left of the centre, lit or not.
    g.fillEllipse (
        juce::Rectangle<float> (0.35f * d, 0.25f * d).withCentre (c + juce::Point<float> (-0.15f * d, -0.2f * d)));
}

ValueTagLayout valueTagLayout (juce::Rectangle<float> area, const juce::String& text)
{
    auto f = font (12.5f, true);
    float wanted = f.getStringWidthFloat (text) + 14.0f;

    // The 10.5 size is tried only when the 12.5 text plus 14 px of padding does not fit within the
    // area less 6 px.
    if (area.getWidth() - 6.0f < wanted)
    {
        f = font (10.5f, true);
        wanted = f.getStringWidthFloat (text) + 14.0f;
    }

    // Still too wide, the box is clamped to the area less 6 px, and never below zero. A 60-wide
    // area whose 10.5 text needs 56 gets 54. Its height is the area less 6, at least 8.
    const float w = juce::jmax (0.0f, juce::jmin (wanted, area.getWidth() - 6.0f));
    const float h = juce::jmax (8.0f, area.getHeight() - 6.0f);

    return { juce::Rectangle<float> (w, h).withCentre (area.getCentre()), f };
}

void drawValueTag (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, juce::Colour k)
{
    const auto tag = valueTagLayout (area, text);
    const auto t = tag.box;

    g.setColour (k.withAlpha (0.25f));
    // A soft 2.5-px ring first, then the glass fill over its inner half, then a 1-px rim on top.
    g.drawRoundedRectangle (t.reduced (0.25f), 4.0f, 2.5f);

    g.setColour (glass.withAlpha (0.92f));
    g.fillRoundedRectangle (t, 4.0f);

    g.setColour (k.withAlpha (0.8f));
    g.drawRoundedRectangle (t, 4.0f, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (tag.font);
    g.drawText (text, t, juce::Justification::centred, false);
}
} // namespace kvui

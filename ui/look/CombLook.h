#pragma once

// The instrument's look-and-feel (key caps, phosphor menus and tooltips, the embedded
// typefaces) and the small drawing primitives that several widgets share.

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/Palette.h"

namespace kvui
{
class CombLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CombLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    // Button properties read here: "lit" lights a key that does not toggle on click
    // while its toggle state is on; "red" picks the red key cap.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    // The window's renderer (as the default look-and-feel, the one the window of the
    // standalone and of the plug-in wrappers asks): copies opaque pictures (CopyingRenderer).
    std::unique_ptr<juce::LowLevelGraphicsContext>
    createGraphicsContext (const juce::Image& imageToRenderOn, juce::Point<int> origin,
                           const juce::RectangleList<int>& initialClip) override;
};

// Installs one CombLookAndFeel as the process default for as long as it lives; shared
// by every editor through juce::SharedResourcePointer.
struct DefaultLookAndFeelHolder
{
    DefaultLookAndFeelHolder();
    ~DefaultLookAndFeelHolder();

    CombLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (DefaultLookAndFeelHolder)
};

// The knobs' lock toggles: a small key with a padlock, shut while the toggle is on.
class LockLook : public CombLookAndFeel
{
public:
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
};

LockLook& lockLook();

// A key cap stretched over `r` from the grey, lit or red-lit image; draws nothing
// when the image is missing.
void drawKey (juce::Graphics&, juce::Rectangle<float> r, bool lit, bool down, bool enabled, bool red);

// An indicator lamp of lens diameter `size` at `centre`; `level` 0..1 lights it.
void drawLed (juce::Graphics&, juce::Point<float> centre, float size, juce::Colour colour, float level);

// How far a lamp of lens diameter `size` reaches from its centre, its halo included.
float ledReach (float size);

// The whole pixels a component whose area is `box` must grow by on every side to show all
// of a lamp of diameter `size` centred at `centre` (both in the box's coordinates): without
// them the framework's clip would cut the halo square.
int ledRoom (juce::Rectangle<float> box, juce::Point<float> centre, float size);

// A glass label with a coloured rim, centred in `area`, showing `text` in white.
void drawValueTag (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text, juce::Colour colour);

// Layout rules behind drawButtonText and drawValueTag, exposed so that they can be
// checked without reading pixels.
juce::Font keyTextFont (const juce::String& text, juce::Rectangle<float> textArea);

struct ValueTagLayout
{
    juce::Rectangle<float> box;
    juce::Font font;
};
ValueTagLayout valueTagLayout (juce::Rectangle<float> area, const juce::String& text);
} // namespace kvui

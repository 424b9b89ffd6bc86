#include "editor/PluginEditor.h"

#include "editor/Zones.h"
#include "ui/look/DevicePixels.h"
#include "ui/look/Logo.h"
#include "ui/look/Resources.h"

#include <cmath>

namespace
{
struct StaticText
{
    const char* text;
    bool dim;
    float height;
    bool bold;
    juce::Rectangle<int> box;
    juce::Justification justification;
};

// The program's version, as the plug-in reports it to hosts.
const juce::String versionText = "v" JucePlugin_VersionString;

void drawStaticTexts (juce::Graphics& g)
{
    using J = juce::Justification;
    const auto& cp = Zones::combPanel;
    const StaticText texts[] = {
        { "KELVANE", false, 23.0f, true, { 166, 48, 200, 30 }, J::centredLeft },
        { "COMB GENERATOR  /  SPECIMEN CONTAINMENT UNIT", true, 11.0f, false, { 330, 52, 420, 24 }, J::centredLeft },
        { nullptr, true, 11.0f, false, { 590, 52, 100, 24 }, J::centredRight },
        { "HV", false, 10.5f, true, { 799, 118, 40, 14 }, J::centred },
        { "ARMED", false, 10.5f, true, { 840, 118, 50, 14 }, J::centred },
        { "COMB", false, 11.5f, true, { cp.getX(), 140, 42, 14 }, J::centred },
        { "ON", false, 11.5f, true, { cp.getRight() - 25, 140, 24, 14 }, J::centred },
        { "WILDNESS", false, 11.5f, true, { Zones::key.getX(), 520, Zones::key.getWidth(), 14 }, J::centred },
        { "PRESET", false, 11.5f, true, { Zones::lcd.getX(), 520, Zones::lcd.getWidth(), 14 }, J::centred },
        { "CLIP", false, 11.5f, true, { Zones::clip.getX(), 520, Zones::clip.getWidth(), 14 }, J::centred },
        { "OUTPUT", false, 11.5f, true, { Zones::output.getX(), 520, Zones::output.getWidth(), 14 }, J::centred },
    };

    for (const auto& t : texts)
    {
        g.setColour (t.dim ? kvui::inkDim : kvui::ink);
        g.setFont (kvui::font (t.height, t.bold));
        g.drawText (t.text != nullptr ? juce::String (t.text) : versionText, t.box, t.justification, false);
    }
}
} // namespace

void KelvaneEditor::updateBackdrop (float s)
{
    if (! backdropCache.isNull() && (kvui::sameDeviceScale (s, backdropScale) || capturingShot))
        return;

    backdropScale = s;
    // Opaque pixels: blitting them under every repainted widget is a plain copy.
    backdropCache = juce::Image (juce::Image::RGB, juce::roundToInt (Zones::canvasWidth * s),
                                 juce::roundToInt (Zones::canvasHeight * s), false);
    juce::Graphics cg (backdropCache);
    cg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (const auto& bg = kvui::background(); bg.isValid())
        cg.drawImage (bg, backdropCache.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
    else
        cg.fillAll (kvui::olive);

    cg.addTransform (juce::AffineTransform::scale (s));
    kvui::drawLogo (cg, { 132.0f, 51.0f, 25.0f, 25.0f }, kvui::ink);
    drawStaticTexts (cg);
}

void KelvaneEditor::drawBackdropCache (juce::Graphics& g) const
{
    // One cache pixel per device pixel: a plain copy under every repainted widget.
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (backdropCache, juce::AffineTransform::scale (1.0f / backdropScale));
}

juce::Image KelvaneEditor::backdropBehind (juce::Rectangle<int> area, float s)
{
    // The backdrop as the canvas paints it at `s`, from the device pixel where a picture at
    // the area's corner lands (the canvas starts on a whole device pixel): at the cache's own
    // scale, exactly its pixels.
    updateBackdrop (s);
    const int x = kvui::devicePosition ((float) area.getX() * s), y = kvui::devicePosition ((float) area.getY() * s);
    juce::Image behind (juce::Image::RGB, juce::jmax (1, juce::roundToInt ((float) area.getWidth() * s)),
                        juce::jmax (1, juce::roundToInt ((float) area.getHeight() * s)), false);
    juce::Graphics g (behind);
    g.addTransform (juce::AffineTransform::scale (s).translated ((float) -x, (float) -y));
    drawBackdropCache (g);
    return behind;
}

void KelvaneEditor::paintBackdrop (juce::Graphics& g)
{
    updateBackdrop (g.getInternalContext().getPhysicalPixelScaleFactor());

    // The scope screens cover their insides with opaque pixels of their own on every frame:
    // the backdrop is not copied under them (the response screen and the tube are opaque as
    // a whole).
    const auto exclude = [&g] (const juce::Component& screen, float corner)
    {
        if (screen.isVisible())
            for (const auto& inside : kvui::roundedInterior (screen.getBounds(), (int) std::ceil (corner)))
                g.excludeClipRegion (inside);
    };
    {
        const juce::Graphics::ScopedSaveState outsideScreens (g);
        exclude (lfoScreen, kvui::scopeCorner);
        exclude (envScreen, kvui::scopeCorner);
        drawBackdropCache (g);
    }

    // Live captions: the shown comb and the modulation page. Each is drawn only when it lies
    // in what is being repainted: the screens and the tube repaint every frame, and their
    // regions hold no caption.
    static const juce::String disperserCaptions[] = { "DISPERSER 1", "DISPERSER 2", "DISPERSER 3" };
    const auto disperserBox = Zones::dispCaption;
    const juce::Rectangle<int> dragBox (Zones::lfoJack.getX() - 10, 609, juce::jmax (0, Zones::lfoJack.getWidth() + 20),
                                        14);
    const juce::Rectangle<int> lettersBox (Zones::envKnobs.getX(), 605, Zones::envKnobs.getWidth(), 14);

    if (g.clipRegionIntersects (disperserBox))
    {
        g.setColour (kvui::ink);
        g.setFont (kvui::font (11.5f, true));
        g.drawText (disperserCaptions[juce::jlimit (0, 2, currentComb)], disperserBox, juce::Justification::centred,
                    false);
    }

    if (! g.clipRegionIntersects (dragBox.getUnion (lettersBox)))
        return;

    const bool env = modPage();
    g.setColour (env ? kvui::cyan : kvui::amber);
    g.setFont (kvui::font (11.0f, true));
    g.drawText ("DRAG", dragBox, juce::Justification::centred, false);

    if (env)
    {
        g.setColour (kvui::ink);
        g.setFont (kvui::font (11.5f, true));
        auto row = lettersBox;
        for (const char* letter : { "A", "D", "S", "R" })
            g.drawText (letter, row.removeFromLeft (juce::jmin (row.getWidth(), 44)), juce::Justification::centred,
                        false);
    }
}

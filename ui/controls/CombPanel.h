#pragma once

// The comb selector: three numbered keys, one per comb, each with a power lamp beside
// it. A key shows its comb on the panel, a lamp switches its comb on or off. The panel
// only reports clicks; the frame loop writes `selected` and `enabled` back. Placed with
// setPanelBounds, the component is larger than the panel by the room its lamps' halos
// need; everything below speaks of the panel's own coordinates.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvui
{
class CombPanel : public juce::Component, public juce::TooltipClient
{
public:
    CombPanel() = default;

    // Puts the panel on `panel` (in the parent) and grows the component around it until
    // every lamp's halo fits.
    void setPanelBounds (juce::Rectangle<int> panel);
    juce::Rectangle<int> getPanelBounds() const { return getBounds().reduced (room); }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getTooltip() override;

    // Sets the lit key and the three lamps, repainting only when one of them changed.
    void setState (int selectedKey, const bool (&lamps)[3]);

    std::function<void (int)> onSelect; // key index 0..2
    std::function<void (int)> onToggle; // lamp index 0..2
    int selected = 0; // the lit key
    int pressed = -1; // the key held down, -1 none
    bool enabled[3] { true, false, false };

    // What lies under a point in panel coordinates: a key, a lamp or nothing. Lamps are
    // tried first, so their zone wins where the two would meet on a narrow panel.
    struct Zone
    {
        enum Kind
        {
            none,
            key,
            led
        };
        Kind kind = none;
        int index = -1;
    };
    Zone zoneAt (juce::Point<float>) const;

    // The tooltip for a point in panel coordinates (empty outside every zone).
    juce::String tooltipAt (juce::Point<float>) const;

    // Top of row i's key: rows split the height in three and keys (42 x 32) sit centred in them.
    float keyTop (int row) const;

    // Centre of row i's lamp, 13 in from the panel's right edge and level with its key.
    juce::Point<float> lampCentre (int row) const;

private:
    juce::Point<float> panelSize() const;
    juce::Point<float> panelOrigin() const { return { (float) room, (float) room }; }

    int room = 0; // pixels between the component's edge and the panel
};
} // namespace kvui

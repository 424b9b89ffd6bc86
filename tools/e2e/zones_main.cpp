// kelvane_zones: where the editor puts the controls that the end-to-end flows use, so that the
// harness never restates a coordinate. One line a control, in canvas units (scale 1):
//
//     NAME X Y W H PX PY
//
// the control's rectangle and the point a user clicks it at. The rectangles come from Zones and
// from an editor opened on a fresh processor (the row knobs and the comb keys are placed inside
// their zones by the editor and the panel themselves).

#include "editor/PluginEditor.h"
#include "editor/Zones.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
using R = juce::Rectangle<int>;

void print (const juce::String& name, R r, juce::Point<int> p)
{
    std::cout << name << ' ' << r.getX() << ' ' << r.getY() << ' ' << r.getWidth() << ' ' << r.getHeight() << ' ' << p.x
              << ' ' << p.y << '\n';
}

void print (const juce::String& name, R r)
{
    print (name, r, r.getCentre());
}

// The part of the comb panel that takes a click as key `index`, from the panel's own hit test.
R combKey (const kvui::CombPanel& panel, int index)
{
    const auto outer = panel.getBounds();
    const auto origin = panel.getPanelBounds().getPosition();
    R found;
    for (int y = outer.getY(); y < outer.getBottom(); ++y)
        for (int x = outer.getX(); x < outer.getRight(); ++x)
        {
            const auto zone = panel.zoneAt ((juce::Point<int> (x, y) - origin).toFloat());
            if (zone.kind == kvui::CombPanel::Zone::key && zone.index == index)
                found = found.isEmpty() ? R (x, y, 1, 1) : found.getUnion ({ x, y, 1, 1 });
        }
    return found;
}

void printControls (const KelvaneEditor& editor)
{
    print ("canvas", { 0, 0, Zones::canvasWidth, Zones::canvasHeight });

    // A row knob, clicked on its dial: named after its caption (feedback, damping, ...).
    for (const auto& knob : editor.rowKnobs)
        print (knob->name.toLowerCase().replaceCharacter (' ', '_'), knob->getBounds(),
               knob->getPosition() + knob->layout().centre.roundToInt());

    for (int i = 0; i < 3; ++i)
        print ("comb_" + juce::String (i + 1), combKey (editor.combPanel, i));

    print ("generate", Zones::hole.toNearestInt());
    print ("screen", Zones::crt);
    print ("undo", Zones::undo);
    print ("redo", Zones::redo);
    print ("save", Zones::save);
    print ("keys", Zones::undo.getUnion (Zones::save)); // the three keys' column: nothing animates there
    print ("lcd", Zones::lcd);
    // The display's arrows: the strip at each end that shows the arrow and steps the preset.
    constexpr int arrow = 20;
    print ("lcd_prev", Zones::lcd.withWidth (arrow));
    print ("lcd_next", Zones::lcd.withTrimmedLeft (Zones::lcd.getWidth() - arrow));
    print ("save_comb", Zones::saveComb);
    print ("load_comb", Zones::loadComb);
    print ("lfo_tab", Zones::lfoTab);
    print ("env_tab", Zones::envTab);
    print ("page", Zones::lfo.getUnion (Zones::lfoTab).getUnion (Zones::envTab)); // the modulation page
}
} // namespace

int main()
{
    // The processor's parameter tree and the editor's components expect the message thread.
    juce::ScopedJuceInitialiser_GUI framework;
    KelvaneProcessor processor;
    const auto editor = std::make_unique<KelvaneEditor> (processor);
    printControls (*editor);
    return 0;
}

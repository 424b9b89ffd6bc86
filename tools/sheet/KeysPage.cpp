// Live page: the look-and-feel's keys and lock toggles as real buttons.

#include "tools/sheet/SheetPages.h"

#include "ui/look/CombLook.h"

namespace
{
class KeysPage : public juce::Component
{
public:
    KeysPage()
    {
        const char* names[] = { "SYNC", "STR", "BYPASS", "UNDO", "AUTO GAIN" };
        for (int i = 0; i < 5; ++i)
        {
            auto& b = keys.emplace_back (std::make_unique<juce::TextButton> (names[i]));
            // Only STR (index 1) and UNDO (index 3) act as momentary keys; the other three stay
            // down or up after a click.
            b->setClickingTogglesState (i != 1 && i != 3);
            // Only BYPASS carries the "red" property set to true; the others carry it as false.
            b->getProperties().set ("red", i == 2);
            // Keys sit 110 px apart from x 20. AUTO GAIN gets a wider, flatter 92 x 27 box; the
            // rest are 60 x 34.
            b->setBounds (20 + i * 110, 30, i == 4 ? 92 : 60, i == 4 ? 27 : 34);
            addAndMakeVisible (*b);
        }
        lock.setLookAndFeel (&kvui::lockLook());
        lock.setBounds (20, 90, 38, 32);
        addAndMakeVisible (lock);
    }

    // Clears the look-and-feel given to the lock in the constructor, so the lock no longer refers
    // to it when the page goes away.
    ~KeysPage() override { lock.setLookAndFeel (nullptr); }

private:
    std::vector<std::unique_ptr<juce::TextButton>> keys;
    juce::ToggleButton lock;
};

// Registers the page as "KEYS" at 600 x 150; the factory builds a new page on each call.
const sheet::Register keysPage ("KEYS", 600, 150, [] { return std::make_unique<KeysPage>(); });
} // namespace

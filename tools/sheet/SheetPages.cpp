/*
 * Keeps a list of live pages that static Register objects fill at startup, and hands them out
 * either as tabs in a window or as PNG files. selected filters the list by name, ignoring case,
 * with an empty name meaning all pages. Each window tab wraps a fresh page in a PageHolder, which
 * steps Animated pages on every display refresh. renderPages instead builds each page, advances it
 * by two seconds of synthetic frames, and paints it at 1x and 2x through writePng.
 */
#include "tools/sheet/SheetPages.h"

#include "ui/look/CombLook.h"
#include "ui/look/Palette.h"

#include <iostream>

namespace sheet
{
std::vector<Page>& pages()
{
    // A function-local static is built on first use, so Register objects constructed during other
    // files' static initialisation always find the list ready.
    static std::vector<Page> all;
    return all;
}

Register::Register (juce::String name, int width, int height, std::function<std::unique_ptr<juce::Component>()> make)
{
    pages().push_back ({ std::move (name), width, height, std::move (make) });
}

namespace
{
std::vector<const Page*> selected (const juce::String& only)
{
    std::vector<const Page*> out;
    for (const auto& p : pages())
        if (only.isEmpty() || p.name.equalsIgnoreCase (only))
            out.push_back (&p);
    return out;
}

// Hosts a page and keeps it moving on the display refresh.
class PageHolder : public juce::Component
{
public:
    explicit PageHolder (const Page& p)
        : page (p.make())
    {
        setOpaque (true);
        addAndMakeVisible (*page);
        page->setBounds (0, 0, p.width, p.height);
        setSize (p.width, p.height);
        // Only pages that are Animated get a refresh callback, which passes the high-resolution
        // millisecond counter converted to seconds.
        if (auto* a = dynamic_cast<Animated*> (page.get()))
            vblank = std::make_unique<juce::VBlankAttachment> (
                this, [a] { a->step (juce::Time::getMillisecondCounterHiRes() * 0.001); });
    }

    void paint (juce::Graphics& g) override { g.fillAll (kvui::outside); }

private:
    std::unique_ptr<juce::Component> page;
    // vblank is declared after page, so it is destroyed first, and its callback never calls step
    // on a page that is already gone.
    std::unique_ptr<juce::VBlankAttachment> vblank;
};

class SheetWindow : public juce::DocumentWindow, public juce::DragAndDropContainer
{
public:
    explicit SheetWindow (const std::vector<const Page*>& list)
        : juce::DocumentWindow ("Kelvane sheet", kvui::outside, juce::DocumentWindow::closeButton)
    {
        // The window starts at 400 x 300 and grows to fit the widest and tallest selected page.
        // The tab bar's depth is added to the height.
        int w = 400, h = 300;
        for (const auto* p : list)
        {
            // The final true gives the tabs ownership of each PageHolder.
            tabs.addTab (p->name, kvui::outside, new PageHolder (*p), true);
            w = juce::jmax (w, p->width);
            h = juce::jmax (h, p->height);
        }
        tabs.setSize (w, h + tabs.getTabBarDepth());
        // tabs is a member, so it is attached without handing over ownership.
        setContentNonOwned (&tabs, true);
        setUsingNativeTitleBar (false); // also works under a bare X server without a window manager
        setResizable (true, false);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override { juce::JUCEApplication::quit(); }

private:
    // The shared look-and-feel holder stays alive for as long as the window exists.
    juce::SharedResourcePointer<kvui::DefaultLookAndFeelHolder> look;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
};
} // namespace

std::unique_ptr<juce::DocumentWindow> openWindow (const juce::String& only)
{
    const auto list = selected (only);
    if (list.empty())
    {
        std::cerr << "kelvane_sheet: no page named " << only << std::endl;
        return {};
    }
    return std::make_unique<SheetWindow> (list);
}

bool writePng (const juce::Image& picture, const juce::File& file)
{
    // The old file is removed first because a juce::FileOutputStream on an existing file writes
    // after its current contents.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
    {
        std::cerr << "kelvane_sheet: cannot write " << file.getFullPathName() << std::endl;
        return false;
    }
    std::cout << file.getFullPathName() << std::endl;
    return true;
}

int renderPages (const juce::File& folder, const juce::String& only)
{
    const auto list = selected (only);
    // The call fails with 2 if no page matched the name or the folder cannot be created.
    if (list.empty() || ! folder.createDirectory())
    {
        std::cerr << "kelvane_sheet: nothing to render into " << folder.getFullPathName() << std::endl;
        return 2;
    }
    juce::SharedResourcePointer<kvui::DefaultLookAndFeelHolder> look;

    for (const auto* p : list)
    {
        auto page = p->make();
        page->setBounds (0, 0, p->width, p->height);
        // Two seconds of synthetic frames, so animated pages show a moving state.
        if (auto* a = dynamic_cast<Animated*> (page.get()))
            for (double t = 10.0; t < 12.0; t += 1.0 / 60.0)
                a->step (t);

        for (const int scale : { 1, 2 })
        {
            juce::Image shot (juce::Image::ARGB, p->width * scale, p->height * scale, true);
            {
                juce::Graphics g (shot);
                g.addTransform (juce::AffineTransform::scale ((float) scale));
                g.fillAll (kvui::outside);
                page->paintEntireComponent (g, true);
            }
            if (! writePng (
                    shot,
                    folder.getChildFile (p->name.replaceCharacter (' ', '_') + "@" + juce::String (scale) + "x.png")))
                return 1;
        }
    }
    return 0;
}
} // namespace sheet

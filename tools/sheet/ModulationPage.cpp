// Live page: the LFO and envelope screens and the two jacks on a running processor, wired
// the way the editor wires them. The processor runs on silence from the page's frames, so
// the playheads move; NOTE plays a MIDI note for the envelope; UNDO and REDO walk the
// history the screens' gestures made; the drop probe shows what a jack delivered.

#include "editor/ModulationWiring.h"
#include "tools/sheet/SheetPages.h"

#include "ui/controls/LfoJack.h"
#include "ui/look/Palette.h"
#include "ui/look/Resources.h"

namespace
{
// A knob-sized stand-in for a drop target.
class DropProbe : public juce::Component, public juce::DragAndDropTarget
{
public:
    // Accepts only the LFO and envelope jack payloads; drags carrying anything else are refused.
    bool isInterestedInDragSource (const SourceDetails& d) override
    {
        const auto s = d.description.toString();
        return s == kvui::LfoJack::lfoPayload || s == kvui::LfoJack::envPayload;
    }

    void itemDragEnter (const SourceDetails& d) override
    {
        hovering = d.description.toString();
        repaint();
    }

    void itemDragExit (const SourceDetails&) override
    {
        hovering = {};
        repaint();
    }

    // A drop ends the hover, keeps the latest payload and counts drops of both kinds together.
    void itemDropped (const SourceDetails& d) override
    {
        hovering = {};
        received = d.description.toString();
        ++drops;
        repaint();
    }

    void paint (juce::Graphics& g) override
    {
        const auto r = getLocalBounds().toFloat().reduced (4.0f);
        const auto colourOf = [] (const juce::String& s)
        { return s == kvui::LfoJack::envPayload ? kvui::cyan : kvui::amber; };

        // While a drag hovers, a faint halo fills the whole bounds: cyan for the envelope payload,
        // amber for anything else.
        if (hovering.isNotEmpty())
        {
            g.setColour (colourOf (hovering).withAlpha ((juce::uint8) 0x40));
            g.fillEllipse (getLocalBounds().toFloat());
        }

        g.setColour (kvui::glass);
        g.fillEllipse (r);
        g.setColour (received.isEmpty() ? kvui::inkDim : colourOf (received));
        g.drawEllipse (r, 2.0f);
        g.setFont (kvui::font (10.5f, true));
        // With no drop yet the probe shows DROP. After drops it shows the part of the payload
        // after its first underscore, plus the running count.
        g.drawText (received.isEmpty()
                        ? "DROP"
                        : received.fromFirstOccurrenceOf ("_", false, false) + " x" + juce::String (drops),
                    getLocalBounds(), juce::Justification::centred, false);
    }

private:
    juce::String hovering, received;
    int drops = 0;
};

class ModulationPage : public juce::Component, public sheet::Animated
{
public:
    ModulationPage()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        // Both LFO screens and both envelope screens are wired to the same comb. A shape drawn in
        // one screen reaches the other only through the generation check in refresh().
        for (auto* s : { &lfoLarge, &lfoEditorSize })
        {
            ModulationWiring::wireLfoScreen (*s, processor, comb);
            addAndMakeVisible (*s);
        }
        for (auto* s : { &envLarge, &envEditorSize })
        {
            ModulationWiring::wireEnvScreen (*s, processor, comb);
            addAndMakeVisible (*s);
        }
        for (auto* c :
             std::initializer_list<juce::Component*> { &lfoJack, &envJack, &lfoJackLarge, &envJackLarge, &probe })
            addAndMakeVisible (*c);

        // onStateChange also fires on hover changes. Comparing against noteHeld makes only real
        // press and release transitions queue a message, and it queues each one once.
        noteButton.onStateChange = [this]
        {
            if (noteButton.isDown() != noteHeld)
            {
                noteHeld = noteButton.isDown();
                // The event is queued at sample 0 and is played by the first block of the next
                // step().
                pendingMidi.addEvent (noteHeld ? juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100)
                                               : juce::MidiMessage::noteOff (1, 57),
                                      0);
            }
        };
        undoButton.onClick = [this] { moveStep (false); };
        redoButton.onClick = [this] { moveStep (true); };
        for (auto* b : { &noteButton, &undoButton, &redoButton })
            addAndMakeVisible (*b);

        lfoLarge.setBounds (20, 36, 400, 132);
        lfoEditorSize.setBounds (450, 36, 200, 66);
        lfoJack.setBounds (450, 128, 22, 22);
        envJack.setBounds (480, 128, 22, 22);
        lfoJackLarge.setBounds (530, 116, 44, 44);
        envJackLarge.setBounds (584, 116, 44, 44);
        probe.setBounds (660, 100, 76, 76);

        envLarge.setBounds (20, 212, 400, 132);
        envEditorSize.setBounds (450, 212, 200, 66);
        noteButton.setBounds (450, 300, 64, 30);
        undoButton.setBounds (530, 300, 64, 30);
        redoButton.setBounds (600, 300, 64, 30);

        refresh();
    }

    // Pairs with the prepareToPlay call in the constructor.
    ~ModulationPage() override { processor.releaseResources(); }

    void step (double seconds) override
    {
        // Gaps are capped at 0.25 s, i.e. 12000 samples. The loop below runs those as 23 blocks of
        // 512 and one of 224.
        const double elapsed = lastStep < 0.0 ? 0.0 : juce::jlimit (0.0, 0.25, seconds - lastStep);
        lastStep = seconds;

        // The audio callback on silence, in blocks no longer than prepared for.
        for (int left = juce::roundToInt (elapsed * sampleRate); left > 0;)
        {
            const int n = juce::jmin (left, blockSize);
            // The view reuses the scratch buffer's channels with only n samples, so the processor
            // never gets more than the 512 samples it was prepared for, and nothing is allocated
            // per frame.
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), n);
            view.clear();
            processor.processBlock (view, pendingMidi);
            // Queued MIDI is cleared after the first block, so a note press is delivered once.
            pendingMidi.clear();
            left -= n;
        }

        refresh();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (kvui::outside);
        g.setColour (kvui::ink);
        g.setFont (kvui::font (12.0f, true));
        g.drawText ("LFO  COMB 1   drag points and dots, double-click: add / straighten, Alt or right click: delete, "
                    "Ctrl: snap",
                    20, 14, 720, 16, juce::Justification::centredLeft, true);
        g.drawText ("ENV  COMB 1   drag the peak, the knee and the end, Ctrl: fine, double-click: default", 20, 190,
                    720, 16, juce::Justification::centredLeft, true);
        g.setColour (kvui::inkDim);
        g.setFont (kvui::font (11.0f, false));
        g.drawText ("editor size", 450, 104, 200, 14, juce::Justification::centredLeft, true);
        g.drawText ("JACKS", 450, 160, 120, 14, juce::Justification::centredLeft, true);
        g.drawText ("editor size", 450, 280, 200, 14, juce::Justification::centredLeft, true);
        g.drawText (history, 450, 340, 290, 14, juce::Justification::centredLeft, true);
    }

private:
    // What the editor's frame does for these widgets: reload a shape changed elsewhere
    // (unless it is being drawn), write the rate read-out, move the playheads.
    void refresh()
    {
        // The processor bumps lfoTableGeneration when its table changes, for example through undo
        // or a drawing on the other screen. A screen in the middle of a drag is not reloaded, so
        // the user's stroke is not overwritten.
        if (const int generation = processor.lfoTableGeneration.load(); generation != seenGeneration)
        {
            seenGeneration = generation;
            for (auto* s : { &lfoLarge, &lfoEditorSize })
                if (! s->isDragging())
                    s->reloadShape();
        }

        // The rate is shown with two decimals. A label is assigned only when the text differs.
        const auto rate = juce::String (processor.combRefs[comb].lfoRate->load(), 2) + " HZ";
        for (auto* s : { &lfoLarge, &lfoEditorSize })
            if (s->label != rate)
                s->label = rate;

        // All four screens repaint on every frame because their playheads and envelope level move
        // continuously.
        for (auto* c : std::initializer_list<juce::Component*> { &lfoLarge, &lfoEditorSize, &envLarge, &envEditorSize })
            c->repaint();

        const auto text = "UNDO STEPS " + juce::String ((int) processor.undoStack.size()) + "   REDO STEPS "
            + juce::String ((int) processor.redoStack.size());
        // Only the history strip is repainted, and only when its counts change.
        if (text != history)
        {
            history = text;
            repaint (450, 340, 290, 14);
        }
    }

    void moveStep (bool redo)
    {
        // The LFO screens reload only when undo or redo reports that it moved a step. refresh()
        // then updates the counts either way.
        if (redo ? processor.redo() : processor.undo())
            for (auto* s : { &lfoLarge, &lfoEditorSize })
                s->reloadShape();
        refresh();
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    static constexpr int comb = 0;

    KelvaneProcessor processor;
    juce::AudioBuffer<float> audio { 2, blockSize };
    juce::MidiBuffer pendingMidi;
    double lastStep = -1.0;
    // The -1 makes the first refresh() reload both LFO screens whatever the processor's
    // generation.
    int seenGeneration = -1;
    bool noteHeld = false;
    juce::String history;

    kvui::LfoScreen lfoLarge, lfoEditorSize;
    kvui::EnvScreen envLarge, envEditorSize;
    // The boolean is true for the two envelope jacks and false for the two LFO jacks, each kind in
    // a small and a large size.
    kvui::LfoJack lfoJack { false }, envJack { true }, lfoJackLarge { false }, envJackLarge { true };
    DropProbe probe;
    juce::TextButton noteButton { "NOTE" }, undoButton { "UNDO" }, redoButton { "REDO" };
};

const sheet::Register modulationPage ("MODULATION", 760, 360, [] { return std::make_unique<ModulationPage>(); });
} // namespace

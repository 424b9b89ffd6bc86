// Live page: the knobs with their modulation rings, the wildness key switch and the
// clip selector, bound to a running processor's parameters so that they show the real
// value texts, move their live dots with the LFOs and envelopes, and write undo steps.

#include "tools/sheet/SheetPages.h"

#include "processor/ParamIDs.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CombKnob.h"
#include "ui/controls/KeySwitch.h"
#include "ui/controls/LfoJack.h"
#include "ui/look/Palette.h"
#include "ui/look/Resources.h"
#include "ui/controls/SelectorKnob.h"

#include <cmath>

namespace
{
using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;

// The frequency read-out shown while FREQ turns: the nearest note and how far off it is.
kvui::CombKnob::Turning noteReadOut (double hz)
{
    // Turns the frequency into a fractional MIDI note number, with A = 440 Hz as 69. Inputs below
    // 1 Hz are raised to 1 Hz so the logarithm stays finite. For example, 450 Hz gives 12 *
    // log2(450/440) + 69 = 69.39.
    const double note = 12.0 * std::log2 ((hz > 1.0 ? hz : 1.0) / 440.0) + 69.0;
    const int n = juce::roundToInt (note);
    // Only notes 0..127 get a name, with middle C numbered octave 3, so 69 is "A3". Anything
    // outside that range gets an empty name.
    const auto name =
        juce::isPositiveAndBelow (n, 128) ? juce::MidiMessage::getMidiNoteName (n, true, true, 3) : juce::String();
    // For 450 Hz: n = 69 and (69.39 - 69) * 100 gives +39 cents. For 436 Hz: note 68.84 rounds to
    // n = 69, giving -16 cents.
    const int cents = juce::roundToInt ((note - n) * 100.0);
    // Offsets under 6 cents either way count as in tune ("="). So 450 Hz gives the mark "+" and
    // the pair ("+A3", "A3 +39 ct").
    const auto mark = std::abs (cents) < 6 ? "=" : (cents > 0 ? "+" : "-");
    // A positive offset gets its own "+"; a negative one already carries its minus sign from the
    // number.
    const auto line = cents == 0 ? name : name + (cents > 0 ? " +" : " ") + juce::String (cents) + " ct";
    return { mark + name, line };
}

class KnobsPage : public juce::Component, public sheet::Animated
{
public:
    KnobsPage()
    {
        // The processor is prepared for 48 kHz and 256-sample blocks before any knob is bound. The
        // scratch buffer is two channels of one block, matching what step() feeds it.
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        audio.setSize (2, blockSize);

        const char* rowNames[] = { "FREQ", "FEEDBACK", "DAMPING", "DENSITY", "SPREAD", "STEREO", "DRIFT", "MIX" };
        // rowNames has eight entries, so ParamIDs::numKnobs must not exceed eight.
        for (int i = 0; i < ParamIDs::numKnobs; ++i)
        {
            const juce::String id = ParamIDs::knobs[i];
            auto& k = *rowKnobs.emplace_back (
                std::make_unique<kvui::CombKnob> (rowNames[i], kvui::phosphor, id == "feedback", true));
            attachments.push_back (std::make_unique<Attachment> (processor.apvts, id, k.slider));
            bindRings (k, ParamIDs::knobs[i], 0);
            k.lockButton.setToggleState (processor.isLocked (id), juce::dontSendNotification);
            // The lambda keeps a reference to the knob. That reference stays valid while rowKnobs
            // grows because each knob lives behind its own unique_ptr.
            k.lockButton.onClick = [this, &k, id] { processor.setLocked (id, k.lockButton.getToggleState()); };
            k.setBounds (20 + 96 * i, 30, 96, 146);
            addAndMakeVisible (k);
        }
        // Only the first row knob, FREQ, replaces its value text with the note read-out while it
        // turns.
        rowKnobs[0]->turning = noteReadOut;

        attachments.push_back (std::make_unique<Attachment> (processor.apvts, "output", outputKnob.slider));
        // OUTPUT's rings read the "output" depths of comb 0, the same way the row knobs do.
        bindRings (outputKnob, "output", 0);
        outputKnob.setBounds (820, 220, 96, 116);
        addAndMakeVisible (outputKnob);

        const char* dispNames[] = { "AMOUNT", "FREQ", "SPREAD", "ZAP" };
        for (int i = 0; i < 4; ++i)
        {
            auto& k =
                *dispKnobs.emplace_back (std::make_unique<kvui::CombKnob> (dispNames[i], kvui::violet, false, false));
            attachments.push_back (std::make_unique<Attachment> (processor.apvts, ParamIDs::dispParams[i], k.slider));
            // The four knobs form a 2 x 2 grid: i % 2 picks the column and i / 2 the row. So ZAP
            // (i = 3) sits at (68, 290).
            k.setBounds (20 + 48 * (i % 2), 220 + 70 * (i / 2), 48, 70);
            addAndMakeVisible (k);
        }

        // The LFO rate and envelope knobs get no bindRings call, so they draw no rings and need no
        // repaint from step().
        attachments.push_back (std::make_unique<Attachment> (processor.apvts, "lfoRate", rateKnob.slider));
        rateKnob.setShowValue (false);
        rateKnob.setBounds (140, 230, 60, 44);
        addAndMakeVisible (rateKnob);

        for (int i = 0; i < 4; ++i)
        {
            auto& k = *envKnobs.emplace_back (std::make_unique<kvui::CombKnob> ("", kvui::cyan, false, false));
            attachments.push_back (std::make_unique<Attachment> (processor.apvts, ParamIDs::envelope[i], k.slider));
            k.setShowValue (false);
            k.setBounds (140 + 44 * i, 300, 44, 46);
            addAndMakeVisible (k);
        }

        addAndMakeVisible (wildness);
        wildness.setBounds (360, 210, 132, 132);
        clip.setTooltip ("Clipper after the output level.");
        addAndMakeVisible (clip);
        clip.setBounds (520, 220, 108, 113);

        // Still pictures of the transient states: a depth being dragged and a jack hovering.
        attachments.push_back (std::make_unique<Attachment> (processor.apvts, "mix_2", dragDemo.slider));
        // The two demo knobs are attached to separate mix parameters, and their rings are bound to
        // comb 1 and comb 2. The staged drag on one therefore does not move the other.
        attachments.push_back (std::make_unique<Attachment> (processor.apvts, "mix_3", dropDemo.slider));
        bindRings (dragDemo, "mix", 1);
        dragDemo.setBounds (660, 200, 96, 146);
        addAndMakeVisible (dragDemo);
        bindRings (dropDemo, "mix", 2);
        dropDemo.setBounds (920, 200, 96, 146);
        addAndMakeVisible (dropDemo);

        // The depths are set only after every knob is attached, so the rings show them from the
        // first frame. The staged mouse and drag calls come last, once dragDemo has its bounds,
        // because their points are taken from dragDemo.layout().
        setRings();
        showTransientStates();
    }

    void step (double seconds) override
    {
        // Runs the processor for the time that passed, so the LFOs and envelopes move; a
        // note every two seconds opens the envelopes.
        const double elapsed = lastTime < 0.0 ? 0.0 : juce::jlimit (0.0, 0.1, seconds - lastTime);
        // The first call finds lastTime negative and runs no audio. Later gaps are capped at 0.1
        // s, i.e. 4800 samples. The loop below works in whole blocks, so 4800 samples become 19
        // blocks of 256 (4864 samples).
        lastTime = seconds;

        juce::MidiBuffer midi;
        // beat changes each time the clock crosses a multiple of two seconds. For example, 3.9 s
        // gives 1 and 4.0 s gives 2, which queues a new note.
        const int beat = (int) std::floor (seconds / 2.0);
        if (beat != lastBeat)
        {
            midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
            // The note-off lands on the last sample of the same block, so the gate is 255 samples
            // long (about 5.3 ms at 48 kHz).
            midi.addEvent (juce::MidiMessage::noteOff (1, 57), blockSize - 1);
            lastBeat = beat;
        }

        for (int samples = (int) (elapsed * sampleRate); samples > 0; samples -= blockSize)
        {
            audio.clear();
            processor.processBlock (audio, midi);
            // MIDI is cleared after the first block, so the note pair is sent once even when
            // several blocks run.
            midi.clear();
        }

        // Only knobs with a non-zero LFO or envelope depth are repainted, since only their live
        // dots move.
        for (auto* k : movingKnobs())
            if (k->depthOf (kvui::CombKnob::lfoSlot) != 0.0f || k->depthOf (kvui::CombKnob::envSlot) != 0.0f)
                k->repaint();
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (kvui::inkDim);
        g.setFont (kvui::font (11.0f, false));
        g.drawText ("Comb 1 knobs (drag the outer band of a ringed knob for its depth, right-click for the menu, "
                    "shift+alt-click the LFO ring for bipolar)",
                    20, 6, 900, 16, juce::Justification::centredLeft);
        g.drawText ("drag, depth tag", 660, 350, 120, 14, juce::Justification::centredLeft);
        g.drawText ("ENV jack over it", 920, 350, 120, 14, juce::Justification::centredLeft);
        g.drawText ("OUTPUT", 820, 340, 96, 14, juce::Justification::centred);
    }

private:
    // Binds a knob's two rings to the "mod_" and "env_" depth parameters of the target on the
    // given comb. It also feeds the live dot from the processor's modulated value and lets the LFO
    // ring switch polarity. target is kept as a raw pointer in three lambdas, so it must outlive
    // the knob.
    void bindRings (kvui::CombKnob& k, const char* target, int comb)
    {
        const juce::String t (target);
        k.slots[kvui::CombKnob::lfoSlot].depth = processor.apvts.getParameter (ParamIDs::comb ("mod_" + t, comb));
        k.slots[kvui::CombKnob::envSlot].depth = processor.apvts.getParameter (ParamIDs::comb ("env_" + t, comb));
        k.liveValue = [this, target, comb] { return processor.modulatedNormalised (target, comb); };
        k.setModPolarity ([this, target, comb] { return processor.isModBipolar (comb, target); },
                          [this, target, comb] (bool b) { processor.setModBipolar (comb, target, b); },
                          kvui::CombKnob::lfoSlot);
    }

    void set (const juce::String& id, float plain)
    {
        // Unknown ids are ignored. The plain value is mapped into the parameter's 0..1 range and
        // reported to the host, so the change also reaches the attached sliders.
        if (auto* p = processor.apvts.getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // A few rings of each kind: unipolar, bipolar, envelope only, both.
    void setRings()
    {
        set ("lfoRate", 0.35f);
        set ("mod_freq", 0.3f);
        set ("env_feedback", 0.4f);
        set ("mod_damping", 0.25f);
        // DAMPING's LFO ring is made bipolar here. SPREAD and OUTPUT get negative depths below, so
        // every ring kind the comment names appears.
        processor.setModBipolar (0, "damping", true);
        set ("mod_spread", -0.35f);
        set ("env_spread", 0.5f);
        set ("mod_output", 0.2f);
        set ("env_output", -0.3f);
        set ("spread", 0.62f);
        set ("mod_mix_2", 0.45f);
        set ("env_mix_2", 0.2f);
    }

    // Builds a left-button mouse event on c at "at", pressed at "downAt", with one click. It
    // counts as dragged exactly when the two points differ.
    static juce::MouseEvent pointer (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at,
                 juce::ModifierKeys::leftButtonModifier,
                 juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY,
                 &c,
                 &c,
                 now,
                 downAt,
                 now,
                 1,
                 at != downAt };
    }

    void showTransientStates()
    {
        const auto l = dragDemo.layout();
        // The grab point is 1.2 radii right of the centre, outside the knob face; with a radius of
        // 30 px that is 36 px out. Per the page text, this outer band sets the depth rather than
        // the value.
        const auto onRing = l.centre + juce::Point<float> (1.2f * l.radius, 0.0f);
        dragDemo.mouseDown (pointer (dragDemo, onRing, onRing));
        // Moving 20 px straight up from the grab point leaves the knob frozen mid-drag, with its
        // depth tag showing.
        dragDemo.mouseDrag (pointer (dragDemo, onRing.translated (0.0f, -20.0f), onRing));

        // Only the envelope payload is filled in; the source component is null and the position is
        // left empty.
        dropDemo.itemDragEnter ({ juce::var (kvui::LfoJack::envPayload), nullptr, {} });
    }

    std::vector<kvui::CombKnob*> movingKnobs()
    {
        // The display, rate and envelope knobs are left out because they have no rings that could
        // move.
        std::vector<kvui::CombKnob*> all { &outputKnob, &dragDemo, &dropDemo };
        for (auto& k : rowKnobs)
            all.push_back (k.get());
        return all;
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    // The processor is declared first, so it exists before wildness and clip read its parameters
    // in their initialisers. wildness dereferences the "wildness" parameter directly, so that id
    // must exist.
    KelvaneProcessor processor;
    juce::AudioBuffer<float> audio;
    // The -1 values mark "no frame yet": the first step runs no audio, and it always sees a new
    // beat.
    double lastTime = -1.0;
    int lastBeat = -1;

    std::vector<std::unique_ptr<kvui::CombKnob>> rowKnobs, dispKnobs, envKnobs;
    kvui::CombKnob outputKnob { "", kvui::amber, false, false };
    kvui::CombKnob rateKnob { "", kvui::amber, false, false };
    kvui::CombKnob dragDemo { "MIX", kvui::phosphor, false, true };
    kvui::CombKnob dropDemo { "MIX", kvui::phosphor, false, true };
    kvui::KeySwitch wildness { *processor.apvts.getParameter ("wildness") };
    kvui::SelectorKnob clip { *processor.apvts.getParameter ("clip"), { "OFF", "SOFT", "MID", "HARD" }, kvui::amber };
    // Declared last: attachments go before the knobs they turn.
    std::vector<std::unique_ptr<Attachment>> attachments;
};

const sheet::Register knobsPage ("KNOBS", 1040, 380, [] { return std::make_unique<KnobsPage>(); });
} // namespace

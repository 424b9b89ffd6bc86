/*
 * Sets up the processor: stereo buses, the parameter tree, default "UI" properties, then each
 * comb's published LFO table and voicing and its cached raw parameter pointers, so the audio
 * thread reads atomics without looking up ids. The constructor attaches parameter listeners only
 * after every cache is filled, and the destructor detaches them before anything else goes.
 * Parameter gestures drive the undo history: a gesture's start takes a checkpoint named for the
 * parameter, and its end commits the step unless a multi-parameter action is open. The other
 * overrides report fixed facts to the host: one program, a ten-second tail, MIDI in but not out.
 */
#include "processor/PluginProcessor.h"
#include "processor/UiProperties.h"
#include "editor/PluginEditor.h"

namespace
{
// Every level at 1, the same flat voicing parseVoicing gives for an unreadable text.
std::array<float, KelvaneProcessor::voicingLevels> flatVoicing()
{
    std::array<float, KelvaneProcessor::voicingLevels> flat;
    flat.fill (1.0f);
    return flat;
}
} // namespace

// Starts flat, so the buffer holds defined levels before the first publishVoicing.
KelvaneProcessor::VoicingBuffer::VoicingBuffer()
    : levels (flatVoicing())
{
}

KelvaneProcessor::KelvaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , apvts (*this, nullptr, "Kelvane", createLayout())
{
    // A random seed for each instance, so two instances do not GENERATE the same mutations.
    random.setSeedRandomly();

    // A state without the "UI" child gets one here, so the property writes below have a tree.
    auto ui = apvts.state.getOrCreateChildWithName (UiProps::tree, nullptr);

    // A new processor starts with the three mix knobs locked against GENERATE.
    for (int k = 0; k < numCombs; ++k)
    {
        // For comb index 1 this is the lock prefix followed by "mix_2".
        const juce::Identifier lock { UiProps::lockPrefix + ParamIDs::comb ("mix", k) };
        if (! ui.hasProperty (lock))
            ui.setProperty (lock, true, nullptr);
    }
    if (! ui.hasProperty (UiProps::presetName))
        ui.setProperty (UiProps::presetName, "INIT", nullptr);

    // These read the "UI" tree, so they come after its defaults are written.
    for (int k = 0; k < numCombs; ++k)
    {
        publishLfoTable (k, lfoShape (k));
        publishVoicing (k);
        resolveCombRefs (k);
    }

    outputRaw = apvts.getRawParameterValue ("output");
    clipRaw = apvts.getRawParameterValue ("clip");
    autogainRaw = apvts.getRawParameterValue ("autogain");
    tailRaw = apvts.getRawParameterValue ("tail");
    bypassRaw = apvts.getRawParameterValue ("bypass");

    refreshModPolarity();

    // Listeners last, so no callback reaches a half-built processor.
    for (auto* p : getParameters())
        p->addListener (this);
}

KelvaneProcessor::~KelvaneProcessor()
{
    // Listeners first, so no callback reaches a half-destroyed processor.
    for (auto* p : getParameters())
        p->removeListener (this);
}

// Every id passes through ParamIDs::comb, so comb index 0 reads "freq" and index 2 reads "freq_3";
// an id the layout lacks gives a null pointer.
void KelvaneProcessor::resolveCombRefs (int k)
{
    auto& r = combRefs[k];
    const auto raw = [this, k] (const char* id) { return apvts.getRawParameterValue (ParamIDs::comb (id, k)); };

    r.freq = raw ("freq");
    r.feedback = raw ("feedback");
    r.damping = raw ("damping");
    r.density = raw ("density");
    r.spread = raw ("spread");
    r.stereo = raw ("stereo");
    r.drift = raw ("drift");
    r.mix = raw ("mix");
    r.genome = raw ("genome");
    r.stretch = raw ("stretch");
    r.coupling = raw ("coupling");
    r.drive = raw ("drive");
    r.disperse = raw ("disperse");
    r.loopHp = raw ("loopHp");
    r.bend = raw ("bend");
    r.shift = raw ("shift");
    r.crush = raw ("crush");
    r.duck = raw ("duck");
    r.tilt = raw ("tilt");
    r.lfoRate = raw ("lfoRate");
    r.lfoSync = raw ("lfoSync");
    r.lfoDiv = raw ("lfoDiv");
    r.lfoType = raw ("lfoType");
    r.on = raw ("on");
    r.keytrack = raw ("keytrack");
    r.envAttack = raw ("envAttack");
    r.envDecay = raw ("envDecay");
    r.envSustain = raw ("envSustain");
    r.envRelease = raw ("envRelease");
    r.dispAmount = raw ("dispAmount");
    r.dispFreq = raw ("dispFreq");
    r.dispSpread = raw ("dispSpread");
    r.dispZap = raw ("dispZap");
    r.dispPost = raw ("dispPost");

    // The depth ids get the comb suffix through raw, e.g. "mod_output_2" for comb index 1, while
    // the "output" target itself is the one global parameter every comb shares.
    for (int t = 0; t < numTargets; ++t)
    {
        const juce::String target { ParamIDs::lfoTargets[t] };
        r.mods[t].target = apvts.getParameter (target == "output" ? target : ParamIDs::comb (target, k));
        r.mods[t].depth = raw (("mod_" + target).toRawUTF8());
        r.envDepths[t] = raw (("env_" + target).toRawUTF8());
    }
}

const juce::String KelvaneProcessor::getName() const
{
    return "Kelvane";
}
void KelvaneProcessor::releaseResources() {}
double KelvaneProcessor::getTailLengthSeconds() const
{
    // A fixed ten seconds; the tail parameter does not change what the host is told.
    return 10.0;
}
bool KelvaneProcessor::acceptsMidi() const
{
    return true;
}
bool KelvaneProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorParameter* KelvaneProcessor::getBypassParameter() const
{
    return apvts.getParameter ("bypass");
}

juce::AudioProcessorEditor* KelvaneProcessor::createEditor()
{
    return new KelvaneEditor (*this);
}

bool KelvaneProcessor::hasEditor() const
{
    return true;
}
int KelvaneProcessor::getNumPrograms()
{
    // A single unnamed program, so the program setters do nothing.
    return 1;
}
int KelvaneProcessor::getCurrentProgram()
{
    return 0;
}
void KelvaneProcessor::setCurrentProgram (int) {}
const juce::String KelvaneProcessor::getProgramName (int)
{
    return {};
}
void KelvaneProcessor::changeProgramName (int, const juce::String&) {}

bool KelvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Stereo in and out is accepted; mono in with stereo out is refused, since input must equal
    // output.
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

// Undo listens to gestures only; a value change alone records nothing.
void KelvaneProcessor::parameterValueChanged (int, float) {}

void KelvaneProcessor::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Undo is kept on the message thread only; host automation from other threads is ignored.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // Without creating the manager, so a call from a host or audio thread never builds one.
    if (mm == nullptr || ! mm->isThisTheMessageThread())
        return;

    const auto& params = getParameters();
    if (! juce::isPositiveAndBelow (parameterIndex, params.size()))
        return;
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[parameterIndex]);
    // Bypass is left out of undo, as it is left out of every Snapshot.
    if (ranged == nullptr || ranged->getParameterID() == "bypass")
        return;

    if (gestureIsStarting)
    {
        // The label names the parameter, e.g. "param:freq_2".
        checkpoint ("param:" + ranged->getParameterID());
    }
    else if (actionDepth == 0)
    {
        // Inside an action the whole action is the step; its own end commits it.
        const juce::ScopedLock lock (undoLock);
        // flushUndoLocked expects undoLock held, so it is taken here first.
        flushUndoLocked();
    }
}

// The entry point the framework's format wrappers call.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KelvaneProcessor();
}

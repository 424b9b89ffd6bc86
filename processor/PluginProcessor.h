#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "engine/CombEngine.h"
#include "engine/LfoShape.h"
#include "processor/ParamIDs.h"
#include "processor/SafeFileWrite.h"
#include "processor/TripleBuffer.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// The audio processor: parameters, engine, real-time modulation state, the lock-free
// hand-over tables and the editing model. The implementation is split by concern into
// PluginProcessor.cpp and the Processor*.cpp files, each named for what it holds.
class KelvaneProcessor : public juce::AudioProcessor, public juce::AudioProcessorParameter::Listener
{
public:
    static constexpr int numCombs = ParamIDs::numCombs;
    static constexpr int numTargets = ParamIDs::numLfoTargets;
    static constexpr int lfoTableSize = 513;
    static constexpr int voicingLevels = kv::kVoicingPoints;

    using Raw = const std::atomic<float>*;

    struct ModRef
    {
        juce::RangedAudioParameter* target = nullptr;
        Raw depth = nullptr;
    };

    // Raw values of one comb's parameters, resolved once so the audio thread never looks up an id.
    struct CombRefs
    {
        Raw freq = nullptr, feedback = nullptr, damping = nullptr, density = nullptr, spread = nullptr,
            stereo = nullptr, drift = nullptr, mix = nullptr, genome = nullptr, stretch = nullptr, coupling = nullptr,
            drive = nullptr, disperse = nullptr, loopHp = nullptr, bend = nullptr, shift = nullptr, crush = nullptr,
            duck = nullptr, tilt = nullptr, lfoRate = nullptr, lfoSync = nullptr, lfoDiv = nullptr, lfoType = nullptr,
            on = nullptr, keytrack = nullptr, envAttack = nullptr, envDecay = nullptr, envSustain = nullptr,
            envRelease = nullptr, dispAmount = nullptr, dispFreq = nullptr, dispSpread = nullptr, dispZap = nullptr,
            dispPost = nullptr;
        ModRef mods[numTargets];
        std::atomic<bool> lfoBipolar[numTargets] {};
        Raw envDepths[numTargets] {};
        std::atomic<bool> envBipolar[numTargets] {};
    };

    // Per comb, the drawn LFO cycle rasterised for the audio thread, and the LFO's phase (the
    // audio thread's own).
    struct LfoTable
    {
        TripleBuffer<std::array<float, lfoTableSize>> table;
        double phase = 0.0;
    };

    struct VoicingBuffer
    {
        VoicingBuffer();
        TripleBuffer<std::array<float, voicingLevels>> levels;
    };

    struct EnvState
    {
        float level = 0.0f;
        int stage = 0;
        int lastNoteOn = 0;
    };

    // One undo state: every parameter but bypass (normalised, by id) and a copy of the "UI" tree.
    struct Snapshot
    {
        std::map<juce::String, float> params;
        juce::ValueTree ui;
    };

    // Makes a multi-parameter action (GENERATE, loading a preset or a comb unit) one undo step.
    class ScopedAction
    {
    public:
        explicit ScopedAction (KelvaneProcessor&);
        ~ScopedAction();

    private:
        KelvaneProcessor& processor;
        JUCE_DECLARE_NON_COPYABLE (ScopedAction)
    };

    static constexpr int maxUndoSteps = 64;
    static constexpr double coalesceSeconds = 0.6;

    KelvaneProcessor();
    ~KelvaneProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // A host's own bypass (one outside the bypass parameter): the panel's fade to dry.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // juce::AudioProcessorParameter::Listener
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // One comb's effective settings with its LFO value and envelope level applied (a negative
    // lfo or env means no such modulation), with the voicing last published. Message thread
    // (the editor); lock-free and allocation-free, while the audio callback builds the same
    // record from its own side of the hand-over.
    kv::CombParams combParamsWith (int comb, float lfo, float env) const;

    // Hand-over tables (message thread): parse the "UI" tree and publish for the audio thread.
    kv::LfoShape lfoShape (int comb) const;
    void publishLfoTable (int comb, const kv::LfoShape& shape);
    std::array<float, voicingLevels> voicing (int comb) const;
    void publishVoicing (int comb);
    void refreshModPolarity();
    bool isModBipolar (int comb, const char* target) const;
    bool isEnvBipolar (int comb, const char* target) const;

    // Moves comb 1's disperser of an older state to the comb it belonged to.
    void migrateOldDisperser (const std::function<void (juce::RangedAudioParameter*, float)>& set);

    // The "UI" tree (message thread). Getters never create the child; setters do.
    juce::ValueTree uiState();
    int selectedComb() const;
    bool isLocked (const juce::String& combSuffixedId) const;
    void setLocked (const juce::String& combSuffixedId, bool locked);
    // The number of GENERATE presses, 0..maxGenerationCount whatever the tree holds.
    int generationCount() const;
    static constexpr int maxGenerationCount = 99'999'999;
    static int limitGenerationCount (const juce::var& stored);
    juce::String presetName() const;
    void setPresetName (const juce::String& name);
    void setCombOn (int comb, bool on);
    void setModBipolar (int comb, const char* target, bool bipolar);
    void setVoicing (int comb, const std::array<float, voicingLevels>& levels);
    // The LFO screen's edit: stores the cycle as the comb's text and publishes it. Outside a
    // drawing gesture it is an undo step of its own; inside one, the gesture's end makes it.
    void setLfoShape (int comb, const kv::LfoShape& shape);
    static juce::String voicingToString (const std::array<float, voicingLevels>& levels);
    // The knob position the modulation reaches at this instant, 0..1.
    float modulatedNormalised (const char* id, int comb) const;
    // A host-visible write inside its own gesture, as a user's edit would be.
    void writeParameter (const juce::String& id, float plainValue);

    // Undo history (message thread).
    void checkpoint (const juce::String& label);
    void flushUndoLocked();
    void flushUndo();
    Snapshot capture() const;
    static bool sameState (const Snapshot& a, const Snapshot& b);
    static bool isViewProperty (const juce::Identifier& property);
    void apply (const Snapshot& snapshot);
    // A drawing gesture (a drag on the LFO screen or the voicing pad) is one undo step: the
    // edits made while it is open join it and its end commits it. The argument is not used.
    void beginLfoEdit (int comb);
    void endLfoEdit();
    // One undo step made of `change`: a checkpoint under `label`, the change, the commit.
    template <typename Change>
    void oneStepEdit (const juce::String& label, Change&& change)
    {
        checkpoint (label);
        change();
        flushUndo();
    }
    // The same, except that a change made while a drawing gesture is open joins that gesture.
    template <typename Change>
    void drawingEdit (const juce::String& label, Change&& change)
    {
        if (lfoEditOpen)
            change();
        else
            oneStepEdit (label, std::forward<Change> (change));
    }
    // Move one step between the stacks; false when there was none to move.
    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;
    // The clock that times the coalescing of edits, in seconds; empty: the system's steady clock.
    std::function<double()> undoClock;

    // Factory presets, user preset files and comb units (message thread). Loads are one undo
    // step each; a failed read changes nothing. The save functions take the name as typed and
    // replace a file all or nothing; a failed save says why and leaves the old file as it was.
    static juce::StringArray factoryPresetNames();
    void loadFactoryPreset (int index);
    static juce::File userPresetFolder();
    static juce::File combUnitFolder();
    juce::Array<juce::File> userPresets() const;
    juce::Array<juce::File> combUnits() const;
    static const juce::StringArray& presetParams();
    SafeFileWrite::Result savePreset (const juce::String& typedName);
    // The name a user preset file loads as (its stored name, else its file name), upper
    // case; empty for a file that cannot be read as a preset.
    static juce::String storedPresetName (const juce::File& file);
    bool loadPresetFile (const juce::File& file);
    SafeFileWrite::Result saveCombUnit (int comb, const juce::String& typedName);
    bool loadCombUnit (int comb, const juce::File& file);

    // GENERATE: mutates a comb (negative: the shown comb) by the wildness, as one undo step.
    void generate (int comb);

    // 1. Parameter tree
    juce::AudioProcessorValueTreeState apvts;

    // 2. Engine
    kv::CombEngine engine;

    // 3. Real-time state, owned by the audio thread
    Raw bypassRaw = nullptr;
    float bypassMix = 0.0f;
    bool hostBypassed = false; // audio thread: inside processBlockBypassed
    bool engineAsleep = false;
    std::atomic<float> keytrackSemitones { 0.0f };
    std::atomic<int> currentNote { -1 };
    int heldNotes[16] {};
    int heldCount = 0;
    int noteOnCounter = 0;
    float bendSemitones = 0.0f;

    // 4. Raw-value caches, filled once by the constructor
    CombRefs combRefs[numCombs];
    Raw outputRaw = nullptr, clipRaw = nullptr, autogainRaw = nullptr, tailRaw = nullptr;

    // 5. LFO tables
    LfoTable lfoTables[numCombs];
    std::atomic<int> lfoTableGeneration { 0 };

    // 6. Voicing buffers
    VoicingBuffer voicingBuffers[numCombs];

    // 7. Published modulation state (audio thread writes, editor reads)
    std::atomic<float> lfoPhase[numCombs] {};
    std::atomic<float> lfoValue[numCombs] {};
    EnvState envStates[numCombs];
    std::atomic<float> envLevel[numCombs] {};
    std::atomic<int> envStage[numCombs] {};

    // 8. Undo state (message thread)
    std::vector<Snapshot> undoStack, redoStack;
    std::unique_ptr<Snapshot> pendingSnapshot;
    juce::CriticalSection undoLock;
    bool lfoEditOpen = false;
    juce::String lastCheckpointLabel;
    double lastCheckpointTime = 0.0;
    int actionDepth = 0;
    int restoreDepth = 0;
    int actionCounter = 0;
    // Whether the current run of same-label checkpoints has produced a step it can join.
    bool checkpointRunHasStep = false;
    // Every undo step made, undone or redone is an edit of the host's session: the host learns
    // of it once the burst settles (a preset load is one step, many parameters).
    struct SessionEditNotice : juce::AsyncUpdater
    {
        explicit SessionEditNotice (KelvaneProcessor& p)
            : processor (p)
        {
        }
        void handleAsyncUpdate() override;
        KelvaneProcessor& processor;
    } sessionEditNotice { *this };

    // 9. GENERATE's random source
    juce::Random random;

private:
    struct HostTiming
    {
        double bpm = 120.0, ppq = 0.0;
        bool playing = false;
    };

    juce::ValueTree uiTree() const;
    bool moveUndoStep (bool redo);
    // A programmatic write of the value a preset or unit file holds (the default when absent).
    void writeParameterFromAttribute (const juce::XmlElement& xml, const juce::String& attribute,
                                      const juce::String& id);
    void resolveCombRefs (int comb);
    HostTiming readHostTiming() const;
    void handleMidi (const juce::uint8* data, int numBytes);
    void updateKeytrack();
    float advanceLfo (int comb, int subStart, int len, const HostTiming& timing);
    float stepEnvelope (int comb, int len);
    float modulatedOutputDb (const float* lfo, const float* env) const;
    kv::CombParams combParamsFrom (int comb, float lfo, float env, const float* voicingLevels) const;

    // False until prepareToPlay: an unprepared engine has no delay lines to run.
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvaneProcessor)
};

#pragma once

// kv::CombStage: one comb, a bank of 16 feedback delay voices of which
// the first `density` sound, with loop filters, drift, stereo placement and the ten
// mutations. Driven once per sub-block of at most 64 samples by kv::CombEngine.

#include "engine/DelayMemory.h"
#include "engine/Dsp.h"
#include "engine/EngineParams.h"
#include "engine/VectorKernels.h"
#include "engine/VectorPath.h"
#include "engine/VoiceDesign.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kv
{

class CombStage
{
public:
    static constexpr int kNumVoices = kCombVoices;

    // One second-order allpass section of the frequency shifter:
    // out = coef * (in + y2) - x2; then x2 = x1, x1 = in, y2 = y1, y1 = out.
    struct AllpassSection
    {
        float coef = 0.0f;
        float x1 = 0.0f;
        float x2 = 0.0f;
        float y1 = 0.0f;
        float y2 = 0.0f;
    };

    // One voice as `voices` shows it: its line, and a copy of its state (VoiceStates).
    struct Voice
    {
        DelayMemory line; // delay line, power-of-two length (prepare)
        int32_t writePos = 0; // next write position
        int32_t filled = 0; // samples written since last clear, at most mask
        int32_t crushCount = 0; // samples left before the crusher takes a new sample
        float delay = 100.0f; // read delay in samples, smoothed
        float delayTarget = 100.0f;
        float gain = 0.0f; // voicing gain, smoothed
        float gainTarget = 0.0f;
        float lp = 0.0f; // damping low-pass memory
        float hp = 0.0f; // loop high-pass memory
        float driftAngle = 0.0f; // drift oscillator phase (radians)
        float driftMul = 1.0f; // delay factor given by the drift
        float apIn = 0.0f; // first-order allpass (Disperse) memories
        float apOut = 0.0f;
        float crushHeld = 0.0f; // value held by the crusher
        float tiltRatio = 1.0f; // feedback relative to the comb's feedback
        float tailFactor = 1.0f; // ring-out shortening, smoothed and target
        float tailFactorTarget = 1.0f;
        float panL = 1.0f, panR = 1.0f; // current gains
        float panTargetL = 1.0f, panTargetR = 1.0f; // gains the voice is moving to
        float panStepL = 0.0f, panStepR = 0.0f; // per-sample increments of the ramp
        float panEndL = 1.0f, panEndR = 1.0f; // ramp values at the end of the sub-block
        bool active = false; // has state that must be cleared when it falls silent
        bool panRamping = false; // the gains ramp during this sub-block
        // Two chains of four sections: [0..3] chain A, [4..7] chain B.
        std::array<AllpassSection, 8> hilbert {};
        float hilbertDelay = 0.0f; // chain A's output of the previous sample

        Voice();
        // Clears the voice's state but not its line memory: with `filled` at 0 nothing
        // written before is ever read again.
        void clearState();
    };

    // Every voice's state but its line, voice by voice side by side, laid out for the voice loop's
    // vectors: the one home of that state, kept in place from one sub-block to the next.
    struct VoiceStates
    {
        static constexpr int N = kNumVoices;
        alignas (64) int32_t writePos[N] = {};
        alignas (64) int32_t filled[N] = {};
        alignas (64) int32_t crushCount[N] = {};
        alignas (64) float delay[N], delayTarget[N], gain[N] = {}, gainTarget[N] = {}, lp[N] = {}, hp[N] = {};
        alignas (64) float driftAngle[N] = {}, driftMul[N], apIn[N] = {}, apOut[N] = {}, crushHeld[N] = {};
        alignas (64) float tiltRatio[N], tailFactor[N], tailFactorTarget[N];
        alignas (64) float panL[N], panR[N], panTargetL[N], panTargetR[N];
        alignas (64) float panStepL[N] = {}, panStepR[N] = {}, panEndL[N], panEndR[N];
        // The shifter: the input history and each section's output history (a section's input
        // history is the output history of the section before it).
        alignas (64) float hx1[N] = {}, hx2[N] = {}, hy1[8][N] = {}, hy2[8][N] = {}, hilbertDelay[N] = {};
        uint32_t activeBits = 0; // voice i: bit i
        uint32_t panRampingBits = 0;

        VoiceStates();
        // What Voice::clearState does, for voice i.
        void clear (int i);
        // Voice i's state into the fields of `v` (its line aside).
        void copyTo (int i, Voice& v) const;
    };

    // The voices as tests and the rest of the code read them: each read brings the voice's
    // fields up to date from `states` (never on the audio thread, which uses `states` alone).
    // Each voice's delay line lives here.
    class VoiceBank
    {
    public:
        VoiceStates states;

        const Voice& operator[] (size_t i) const
        {
            states.copyTo (static_cast<int> (i), voice[i]);
            return voice[i];
        }
        const Voice* begin() const
        {
            for (size_t i = 0; i < voice.size(); ++i)
                states.copyTo (static_cast<int> (i), voice[i]);
            return voice.data();
        }
        const Voice* end() const { return voice.data() + voice.size(); }
        static constexpr size_t size() { return kNumVoices; }
        DelayMemory& line (int i) { return voice[static_cast<size_t> (i)].line; }

    private:
        mutable std::array<Voice, kNumVoices> voice;
    };

    // Allpass coefficients of the shifter (set by the constructor, never changed).
    static constexpr float kHilbertA[4] = { 0.4794009f, 0.8762185f, 0.97659755f, 0.9974992f };
    static constexpr float kHilbertB[4] = { 0.1617585f, 0.7330289f, 0.94534963f, 0.99059916f };

    CombStage();

    // Sizes and clears the delay lines, sets every coefficient for the rate. Allocates.
    // The voice loop runs on the widest vector path the processor has, or on `path` (or the
    // widest below it that the processor has) when one is given; all give the same samples.
    void prepare (double sampleRate);
    void prepare (double sampleRate, VectorPath path);

    // Start from silence without touching the delay-line memory; the next sub-block
    // snaps every smoothed value to its target.
    void wake();

    // Host reset: zeroes every voice's line, then does what wake() does.
    void reset();

    // Processes the left and right work buffers in place, in sub-blocks of at most 64 samples
    // (kMaxBlock) with the same settings; 0 samples, or a stage not yet prepared, leaves them
    // as they are. The engine sets `tailSeconds` before the call.
    // Allocates nothing, takes no lock. A non-finite input sample is taken as 0.
    void process (const CombParams& p, float* left, float* right, int numSamples);

    // The per-voice random tables of a genome (VoiceDesign.h), under the stage's name.
    static constexpr auto& buildTables = buildVoiceTables;

    // ---- State (public: the engine sets `chained`, `tailSeconds` and `memorySlot`; tests
    // and the engine may read the rest). ----
    bool chained = false;
    float tailSeconds = 0.0f;
    // Which comb of the engine this is (set before prepare), so that its lines are placed
    // among the other combs' (DelayMemory).
    int memorySlot = 0;
    double sampleRate = 48000.0;
    int32_t mask = 0;
    VoiceBank voices;
    float detune[kNumVoices] = {};
    float pan[kNumVoices] = {};
    float driftRate[kNumVoices] = {};
    float driftPhase[kNumVoices] = {};
    int32_t lastGenome = 0;
    float coefSlow = 0.001f;
    float coefFast = 0.01f;
    float coefGain = 0.001f;
    float envRiseCoef = 0.01f;
    float envFallCoef = 0.001f;
    float fbSmooth = 0.0f, mixSmooth = 0.0f, inScaleSmooth = 0.0f;
    float chainCoef = 0.0001f;
    float chainInPower = 0.0f, chainWetPower = 0.0f;
    float chainGainTarget = 1.0f, chainGain = 1.0f;
    float midSideCoef = 0.001f;
    float midPower = 0.0f, sidePower = 0.0f;
    float sideWeight = 0.0f;
    float tailFallCoef = 0.0001f;
    float tailRiseCoef = 0.01f;
    float couplingSmooth = 0.0f, driveSmooth = 0.0f, disperseSmooth = 0.0f, bendSmooth = 0.0f, duckSmooth = 0.0f;
    float envelope = 0.0f;
    float shiftPhasor[2] = { 1.0f, 0.0f };
    float dcOut[2] = { 0.0f, 0.0f };
    float dcIn[2] = { 0.0f, 0.0f };
    float outPower[2] = { 0.0f, 0.0f };
    float balanceTarget[2] = { 1.0f, 1.0f };
    float balance[2] = { 1.0f, 1.0f };
    float balanceCoef = 0.0001f;
    float panRampStep = 0.001f;
    bool reseed = true;
    VectorPath vectorPath = VectorPath::sse41; // set by prepare

    // At rest, what the stage's output pass reads of the input, worked out four samples at a time with
    // the monos.
    struct RestInput
    {
        alignas (16) float power[kMaxBlock]; // (l l + r r) / 2
        alignas (16) float pair[kMaxBlock][2]; // l, r
        alignas (16) float sideMidSq[kMaxBlock][2]; // chained: the squares of (l - r) / 2 and (l + r) / 2
    };

private:
    // What holds for a whole sub-block, from setUp to the three passes.
    struct BlockSetup
    {
        float knobCoef = 0.0f; // smoothing of the settings
        float delayCoef = 0.0f; // smoothing of the read delays
        float lpCoef = 0.0f, hpCoef = 0.0f;
        float maxDelay = 0.0f;
        float inputScale = 0.0f;
        float crushLevels = 0.0f;
        int32_t crushHold = 1;
        float sideTarget = 0.0f; // where a chained stage's side weight glides
        float shiftSin = 0.0f, shiftCos = 1.0f;
        bool useShift = false, useThin = false, useCrush = false;
    };

    // One sub-block of at most kMaxBlock samples with sanitised settings, in named steps.
    void processSubBlock (const CombParams& p, float* left, float* right, int n);
    BlockSetup setUp (const CombParams& p, int n);
    void updateCache (const CombParams& p);
    void setVoiceTargets (const CombParams& p, float maxDelay, float tail, int n);
    void keepVoiceDesign (const CombParams& p, float maxDelay);
    float setFollowerTargets();
    bool glideSideWeight (float sideTarget, int n);
    struct ControlOutcome
    {
        bool anyDiffuse = false; // Diffuse is on in some sample
        bool shared = false; // every sample's bend factor and Disperse flag are the first's
        // Every sample's smoothed settings are the first's, and `rest` holds the input's power
        // and pairs (at rest and settled with a bend on).
        bool settingsShared = false;
        // At rest: the envelope and a chained stage's mid and side followers are left to the
        // output pass (their per-sample values reach nothing before it).
        bool followersLeft = false;
        // At rest, the side weight glides to a target likely to stay: the output pass glides it
        // on for the next sub-block.
        bool glideAhead = false;
    };
    ControlOutcome controlPass (const CombParams& p, const BlockSetup& setup, const float* inLs, const float* inRs,
                                int n, VoiceSample* ctl, RestInput& rest);
    void runVoices (const BlockSetup& setup, const VoiceSample* ctl, int n, const ControlOutcome& control,
                    float (*sums)[4]);
    // Shared: every sample's settings are the first's and the input's power and pairs are in
    // `rest` (ControlOutcome::settingsShared); AtRest: besides, the followers the control pass left
    // run here; Duck: the duck is not zero (at rest, a duck of +-0 leaves the wet exactly as it is);
    // GlideNext: the side weight's glide of the next sub-block rides along (ControlOutcome::glideAhead).
    template <bool Shared, bool AtRest, bool Duck, bool GlideNext>
    void outputPass (const VoiceSample* ctl, const float (*sums)[4], const float* inLs, const float* inRs,
                     const RestInput& rest, float* left, float* right, int n);

    // Per sub-block results that depend only on a few settings, kept while those stay
    // exactly equal (loop filter coefficients, voice tuning factors and frequencies, voicing
    // gains, stereo placements, and in the voices' states their delay targets and tilt ratios).
    struct SetupCache
    {
        bool filterValid = false;
        float damping = 0.0f, loopHp = 0.0f;
        LoopFilter loop; // its coefficients; the rest is read from the settings
        bool tuningValid = false;
        float spread = 0.0f;
        float tuning[kNumVoices] = {};
        bool freqValid = false;
        float freq = 0.0f;
        float fi[kNumVoices] = {}; // each voice's frequency
        bool delaysValid = false;
        float stretch = 0.0f, maxDelay = 0.0f;
        bool tiltValid = false;
        float feedback = 0.0f, tilt = 0.0f;
        int32_t tiltDensity = 0;
        bool driftValid = false;
        float drift = 0.0f;
        float driftStep[kNumVoices] = {}; // each voice's drift phase step a sample
        bool gainsValid = false;
        int32_t density = 0;
        float voicing[kVoicingPoints] = {};
        float gainTarget[kNumVoices] = {};
        bool pansValid = false;
        int activeCount = 0;
        float stereo = 0.0f;
        float panL[kNumVoices] = {};
        float panR[kNumVoices] = {};
    };
    SetupCache cache;

    // The settings last given to process, and what sanitisedCombParams made of them.
    struct PlayedSettings
    {
        bool valid = false;
        CombParams given;
        CombParams played;
    };
    PlayedSettings settings;

    // At rest, a chained stage's side weight at every sample of the sub-block (glideSideWeight).
    float sideWeights[kMaxBlock] = {};
    // The first `count` of sideWeights glided on from `start` to `target` at `coef` by the output
    // pass of the sub-block before; glideSideWeight takes them when its own start, target and
    // coefficient are these (the same steps from the same values give the same bits).
    struct GlideAhead
    {
        int count = 0;
        float start = 0.0f, target = 0.0f, coef = 0.0f;
    };
    GlideAhead ahead;

    // The control pass's per-sample values (pass 1), read by the voices and the output pass.
    VoiceSample ctl[kMaxBlock];

    // What every sample of a sub-block at rest shares (the smoothed settings, the bend factor,
    // the mutation flags and, with Grit, its gain and boost), kept in the first `count` samples of
    // `ctl` while it stays bit for bit the same, so that only what moves is written per sample.
    struct HeldControl
    {
        int count = 0;
        VoiceSample values {};

        bool matches (const VoiceSample& c, int n) const;
        void keep (const VoiceSample& c, int n);
        void forget() { count = 0; }
        // The shared values of `from` into `to`.
        static void copyShared (const VoiceSample& from, bool withGrit, VoiceSample& to);
    };
    HeldControl held;
};

} // namespace kv

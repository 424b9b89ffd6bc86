// GENERATE: mutates one comb with random values, as far as the wildness allows, leaving
// locked knobs alone. The order and number of draws are fixed, so a seed reproduces a result.
#include "processor/PluginProcessor.h"
#include "processor/UiProperties.h"

#include <cmath>

namespace
{
// The values match the wildness parameter's truncated raw value, and they index the Jump arrays.
enum Wildness
{
    safe = 0,
    armed = 1,
    nuke = 2
};

// lo and hi give the range of a jump at each wildness, and chance is the probability that the jump
// fires.
struct Jump
{
    const char* id;
    float lo[3], hi[3]; // by wildness; SAFE never jumps
    float chance[3];
};

// The nine mutations after stretch, in draw order.
const Jump jumps[] = {
    { "coupling", { 0, 0.1f, 0.1f }, { 0, 0.35f, 0.7f }, { 0, 0.3f, 0.55f } },
    { "drive", { 0, 0.15f, 0.15f }, { 0, 0.5f, 1.0f }, { 0, 0.3f, 0.55f } },
    { "disperse", { 0, -0.5f, -0.9f }, { 0, 0.5f, 0.9f }, { 0, 0.3f, 0.55f } },
    { "loopHp", { 0, 0.15f, 0.15f }, { 0, 0.5f, 0.9f }, { 0, 0.3f, 0.55f } },
    { "bend", { 0, -0.4f, -1.0f }, { 0, 0.4f, 1.0f }, { 0, 0.3f, 0.55f } },
    { "shift", { 0, -0.35f, -1.0f }, { 0, 0.35f, 1.0f }, { 0, 0.12f, 0.35f } },
    { "crush", { 0, 0.1f, 0.1f }, { 0, 0.5f, 1.0f }, { 0, 0.12f, 0.35f } },
    { "duck", { 0, 0.2f, 0.2f }, { 0, 1.0f, 1.0f }, { 0, 0.2f, 0.4f } },
    { "tilt", { 0, -0.5f, -1.0f }, { 0, 0.5f, 1.0f }, { 0, 0.25f, 0.5f } },
};

// Maps r in 0..1 evenly in log space; lo and hi must both be positive. For example, 30, 1200 and r
// 0.5 give the square root of 36000, about 189.7.
float logUniform (float lo, float hi, float r)
{
    return std::exp (std::log (lo) + r * (std::log (hi) - std::log (lo)));
}
} // namespace

void KelvaneProcessor::generate (int comb)
{
    // A negative comb means the selected comb.
    const int k = juce::jlimit (0, numCombs - 1, comb < 0 ? selectedComb() : comb);
    const ScopedAction action (*this);

    // The raw value is truncated, not rounded, then limited to 0..2.
    const int wild = juce::jlimit (0, 2, (int) apvts.getRawParameterValue ("wildness")->load());
    // a is the fraction of the way each knob moves toward its random target.
    const float a = wild == safe ? 0.22f : (wild == armed ? 0.65f : 1.0f);
    const auto id = [k] (const char* base) { return ParamIDs::comb (base, k); };
    const auto cur = [this, &id] (const char* base) { return apvts.getRawParameterValue (id (base))->load(); };
    // For example, current 0.2, target 0.6 and a 0.65 give 0.46.
    const auto approach = [a] (float current, float target) { return current + (target - current) * a; };
    const auto write = [this, &id] (const char* base, float value) { writeParameter (id (base), value); };
    const auto locked = [this, &id] (const char* base) { return isLocked (id (base)); };

    // A comb that is off is switched on before it is changed.
    if (! (combRefs[k].on->load() > 0.5f))
        setCombOn (k, true);

    // A locked knob makes no draws. The same seed therefore gives the later knobs different draws
    // when different knobs are locked.
    if (! locked ("freq"))
    {
        const float r = random.nextFloat();
        const float lo = wild == nuke ? 20.0f : 30.0f, hi = wild == nuke ? 2000.0f : 1200.0f;
        const float target = logUniform (lo, hi, r);
        const float c = cur ("freq");
        // Frequency moves toward its target in log space. For example, 110 toward 440 with a 0.22
        // gives 110·4^0.22, about 149.2.
        write ("freq", std::exp (std::log (c) + (std::log (target) - std::log (c)) * a));
    }
    if (! locked ("feedback"))
    {
        const float r1 = random.nextFloat(), r2 = random.nextFloat();
        // The magnitude runs 0.3..0.995 under NUKE and 0.62..0.975 otherwise.
        const float m = wild == nuke ? 0.3f + 0.695f * r1 : 0.62f + 0.355f * r1;
        const float c = cur ("feedback");
        // SAFE keeps the current sign, but r2 is still drawn.
        const bool negative = wild == safe ? c < 0.0f : r2 < (wild == armed ? 0.3f : 0.5f);
        write ("feedback", juce::jlimit (-0.99f, 0.99f, approach (c, negative ? -m : m)));
    }
    if (! locked ("damping"))
    {
        const float r = random.nextFloat();
        write ("damping", approach (cur ("damping"), wild == nuke ? r : 0.8f * r));
    }
    if (! locked ("density"))
    {
        const float c = cur ("density");
        float v;
        if (wild == safe)
            v = c + (float) random.nextInt (5) - 2.0f;
        else
            v = approach (c, 1.0f + 15.99f * random.nextFloat()) + 0.5f;
        write ("density", juce::jlimit (1.0f, 16.0f, std::floor (v)));
    }
    if (! locked ("spread"))
        write ("spread", approach (cur ("spread"), random.nextFloat()));
    if (! locked ("stereo"))
        write ("stereo", approach (cur ("stereo"), 0.2f + 0.8f * random.nextFloat()));
    if (! locked ("drift"))
    {
        const float r = random.nextFloat();
        write ("drift", approach (cur ("drift"), wild == nuke ? r : 0.5f * r));
    }
    if (! locked ("mix"))
        write ("mix", approach (cur ("mix"), 0.3f + 0.7f * random.nextFloat()));

    if (wild != safe)
    {
        // Beyond SAFE the comb's character changes too; these ignore the locks.
        write ("genome", (float) (random.nextInt (99999) + 1));

        // When no jump happens, stretch eases back toward 1 by the fraction a.
        if (random.nextFloat() < (wild == armed ? 0.2f : 0.45f))
            write ("stretch",
                   juce::jlimit (1.0f, 32.0f, logUniform (1.5f, wild == armed ? 8.0f : 32.0f, random.nextFloat())));
        else
            write ("stretch", cur ("stretch") + (1.0f - cur ("stretch")) * a);

        for (const auto& j : jumps)
        {
            // Each jump makes one draw for its chance and a second only when it fires. Otherwise
            // the value shrinks toward 0 by 1 - a, so under NUKE it becomes 0.
            if (random.nextFloat() < j.chance[wild])
                write (j.id, j.lo[wild] + random.nextFloat() * (j.hi[wild] - j.lo[wild]));
            else
                write (j.id, cur (j.id) * (1.0f - a));
        }

        // Long echoes need more feedback to sustain.
        const float fb = cur ("feedback");
        // This condition reads stretch and feedback again after the writes above. When it is met,
        // the feedback magnitude is raised to 0.75..0.92 and its sign is kept.
        if (cur ("stretch") > 2.0f && ! locked ("feedback") && std::abs (fb) < 0.75f)
        {
            const float m = 0.75f + 0.17f * random.nextFloat();
            write ("feedback", fb < 0.0f ? -m : m);
        }
    }

    // The count stops at its limit rather than overflowing.
    const int count = juce::jmin (generationCount() + 1, maxGenerationCount);
    uiState().setProperty (UiProps::genCount, count, nullptr);
    // For example, count 7 names the preset "GEN-0007". paddedLeft only pads and never cuts, so a
    // count of five digits keeps all of them.
    setPresetName ("GEN-" + juce::String (count).paddedLeft ('0', 4));
}

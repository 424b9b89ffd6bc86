/*
 * Steps the envelope's stage machine through kv::envelope::advance one time slice at a time, and
 * checks the level reached and the stage it hands on. It then checks that zero stage times still
 * give a finite level, and that remainingAt and timeFractionOf undo each other.
 */
#include "engine/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace env = kv::envelope;

// One step from a level and stage, with attack 10 ms, decay 100 ms, sustain 0.5, release 200 ms.
TEST (Envelope, EachStageStepsAndHandsOnAtItsEnd)
{
    const env::Times t { 10.0f, 100.0f, 0.5f, 200.0f };
    struct Case
    {
        const char* what;
        float level;
        int stage;
        double dtMs;
        float wantLevel;
        int wantStage;
    };
    // The decay and release cases each step exactly one stage time, which leaves exp(-4.6) of the
    // gap, about 1 %: decay from 1 ends near 0.5 + 0.005, and release from 0.5 ends near 0.005.
    const Case cases[] = {
        { "attack rises linearly", 0.0f, env::attack, 5.0, 0.5f, env::attack },
        { "attack tops out at 1", 0.8f, env::attack, 5.0, 1.0f, env::decay },
        { "decay closes 99 % of the gap in its time", 1.0f, env::decay, 100.0, 0.5f + 0.5f * std::exp (-4.6f),
          env::decay },
        { "decay lands on the sustain level", 0.5005f, env::decay, 1.0, 0.5f, env::sustain },
        { "sustain holds", 0.5f, env::sustain, 1000.0, 0.5f, env::sustain },
        { "release falls 99 % in its time", 0.5f, env::release, 200.0, 0.5f * std::exp (-4.6f), env::release },
        { "release ends in silence", 0.0004f, env::release, 1.0, 0.0f, env::idle },
        { "idle stays silent", 0.3f, env::idle, 1.0, 0.0f, env::idle },
    };
    for (const auto& c : cases)
    {
        // These are copies because advance updates the level and the stage in place.
        float level = c.level;
        int stage = c.stage;
        env::advance (level, stage, c.dtMs, t);
        EXPECT_NEAR (level, c.wantLevel, 1.0e-5f) << c.what;
        EXPECT_EQ (stage, c.wantStage) << c.what;
    }
}

TEST (Envelope, ZeroTimesNeverDivideByZero)
{
    const env::Times t { 0.0f, 0.0f, 0.25f, 0.0f };
    for (int stage : { env::attack, env::decay, env::release })
    {
        float level = 0.75f;
        int s = stage;
        env::advance (level, s, 1.0, t);
        EXPECT_TRUE (std::isfinite (level)) << stage;
    }
}

TEST (Envelope, TheDrawnCurveAndItsInverseAgree)
{
    // remainingAt maps a time fraction to the share of the gap still left: all of it at 0 and
    // about 1 % at 1.
    EXPECT_FLOAT_EQ (env::remainingAt (0.0f), 1.0f);
    EXPECT_NEAR (env::remainingAt (1.0f), 0.01f, 0.0005f);
    for (float f : { 0.0f, 0.1f, 0.5f, 0.9f, 1.0f })
        EXPECT_NEAR (env::timeFractionOf (env::remainingAt (f)), f, 1.0e-5f) << f;
}

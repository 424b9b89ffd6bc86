/*
 * Checks lfoDivisionBeats against a table: type 1 gives 1.5 times the straight length and type 2
 * gives two thirds of it; divisions -1 and 9 clamp to 0.125 and 16 beats, and types 5 and -1 count
 * as straight.
 */
#include "engine/LfoDivisions.h"

#include <gtest/gtest.h>

TEST (LfoDivisionBeats, DivisionsNoteTypesAndClamping)
{
    struct Case
    {
        int division, type;
        double beats;
    };
    const Case cases[] = {
        { 0, 0, 0.125 }, { 3, 0, 1.0 },  { 3, 1, 1.5 },    { 3, 2, 2.0 / 3.0 }, { 5, 0, 4.0 },  { 7, 0, 16.0 },
        { 7, 1, 24.0 },  { 9, 0, 16.0 }, { -1, 0, 0.125 }, { 3, 5, 1.0 },       { 3, -1, 1.0 },
    };
    for (auto c : cases)
        EXPECT_DOUBLE_EQ (kv::lfoDivisionBeats (c.division, c.type), c.beats) << c.division << "/" << c.type;
}

#pragma once

#include <juce_core/juce_core.h>

#include "engine/EngineParams.h"
#include "engine/LfoShape.h"

#include <array>

// The texts of the "UI" tree that shape the sound: LFO cycles and voicings.
namespace HandoverText
{

// "x,y,curve;x,y,curve;..." with 4 decimals. Absent, empty or fewer than two readable
// points give the default shape. A point with a number that is not finite is malformed
// and skipped; y is limited to 0..1 and curve to -1..1, the range the LFO screen edits.
// A text that is not valid UTF-8, or has more than 4096 separators, gives the default shape.
kv::LfoShape parseLfoShape (const juce::String& text);
juce::String lfoShapeToText (const kv::LfoShape& shape);

// 48 comma-separated levels limited to 0..1; any other count, or a number that is not
// finite, or a text that is not valid UTF-8, gives a flat voicing (48 levels of 1).
std::array<float, kv::kVoicingPoints> parseVoicing (const juce::String& text);

} // namespace HandoverText

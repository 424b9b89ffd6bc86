#pragma once

// The "UI" tree: the child of the parameter state that keeps every setting that is not an
// audio parameter. These names are written into saved states, presets and comb units, so
// they never change.

namespace UiProps
{

inline constexpr const char* tree = "UI";

// View settings: how the editor looks, not how Kelvane sounds. Undo neither compares nor
// restores them, and they are the tree's only numbers.
inline constexpr const char* scale = "uiScale";
inline constexpr const char* modPage = "modPage";
inline constexpr const char* comb = "comb";
inline constexpr const char* genCount = "genCount";
inline constexpr const char* viewProperties[] = { scale, modPage, comb, genCount };

inline constexpr const char* presetName = "presetName";

// Per comb (ParamIDs::comb adds "_2" / "_3"): the drawn LFO cycle and voicing, as texts.
inline constexpr const char* lfoShape = "lfoShape";
inline constexpr const char* voicing = "voicing";

// Prefixes of per-knob flags: the prefix, then the knob's or target's per-comb id.
inline constexpr const char* lockPrefix = "lock_";
inline constexpr const char* modBipolarPrefix = "modBip_";
inline constexpr const char* envBipolarPrefix = "envBip_";

} // namespace UiProps

#pragma once

// The fixed places of every control on the 1240 x 723 canvas, in canvas units. Controls
// are laid out once from these and never move; the backdrop's captions and the page
// repaints read a few of them too, so a control and its caption always move together.

#include <juce_graphics/juce_graphics.h>

namespace Zones
{
using R = juce::Rectangle<int>;
using RF = juce::Rectangle<float>;

inline constexpr int canvasWidth = 1240;
inline constexpr int canvasHeight = 723;

inline const R crt { 180, 110, 565, 200 };
inline const R saveComb { 318, 116, 78, 17 };
inline const R loadComb { 402, 116, 78, 17 };
inline const R drawBtn { 486, 116, 52, 17 };
inline const R flatBtn { 542, 116, 46, 17 };
inline const R tailBtn { 663, 156, 70, 16 };
inline const R bendVal { 593, 136, 66, 16 };
inline const R spiralVal { 663, 136, 70, 16 };
inline const RF liquid { 955.0f, 125.0f, 140.0f, 295.0f };
inline const R tube { 925, 92, 200, 362 };
inline const R knobRow { 86, 347, 768, 146 };
inline const R key { 64, 519, 132, 132 };
inline const R lfo { 220, 520, 200, 156 };
inline const R lfoScreen { 220, 538, 200, 66 };
inline const R lfoJack { 221, 625, 22, 22 };
inline const R lfoRate { 244, 614, 60, 44 };
inline const R lfoSync { 306, 619, 54, 34 };
inline const R lfoType { 366, 619, 54, 34 };
inline const R lfoTab { 218, 515, 46, 21 };
inline const R envTab { 268, 515, 46, 21 };
inline const R envKnobs { 246, 618, 176, 46 };
inline const R hazard { 443, 505, 202, 160 };
inline const RF hole { 477.0f, 540.0f, 137.0f, 98.0f };
inline const R undo { 684, 530, 60, 36 };
inline const R redo { 684, 572, 60, 36 };
inline const R save { 684, 614, 60, 36 };
inline const R lcd { 782, 557, 172, 67 };
inline const R clip { 958, 520, 108, 113 };
inline const R autoGain { 966, 636, 92, 27 };
inline const R output { 1082, 534, 96, 116 };
inline const R dispArea { 794, 152, 96, 140 };
inline const R dispCaption { dispArea.getX() - 6, 140, dispArea.getWidth() + 12, 14 }; // the disperser knobs' caption
inline const R dispPre { 796, 300, 44, 26 };
inline const R dispPost { 844, 300, 44, 26 };
inline const R combPanel { 52, 158, 74, 138 };
inline const R bypass { 50, 308, 78, 28 };
inline const R kbd { 60, 104, 58, 24 };
inline const R hvLed { 803, 88, 32, 32 }; // the lamps' own boxes: their halos reach
inline const R armedLed { 849, 88, 32, 32 }; // beyond them (kvui::Led::setLampBounds)
} // namespace Zones

#pragma once

// The named colours of the instrument. Every interface and editor file draws from
// these, so one edit here recolours the whole panel consistently.

#include <juce_graphics/juce_graphics.h>

namespace kvui
{
inline const juce::Colour outside { 0xff1c1e18u }; // window area around the scaled canvas
inline const juce::Colour ink { 0xffeae3c9u }; // captions, labels, value lines, resizer
inline const juce::Colour inkDim { 0xffb3ad94u }; // secondary captions
inline const juce::Colour olive { 0xff4a4c3cu }; // backdrop when the background image is missing
inline const juce::Colour edge { 0xff23241cu };
inline const juce::Colour key { 0xffb9bbb2u };
inline const juce::Colour glass { 0xff0c0f0au }; // body of the value tag
inline const juce::Colour phosphor { 0xff9cff6eu }; // green screen trace, text and outlines
inline const juce::Colour phosDeep { 0xff2f7a2au }; // highlighted popup-menu item
inline const juce::Colour screenBg { 0xff061109u }; // screens, popup menus, tooltips
inline const juce::Colour violet { 0xffa274ffu }; // disperser knobs
inline const juce::Colour amber { 0xffffb63bu }; // LFO, output, lit-key glow, section headers
inline const juce::Colour cyan { 0xff52e6ffu }; // envelope
inline const juce::Colour red { 0xffff3b2fu }; // HV lamp, NUKE, stand-by cap
inline const juce::Colour hazard { 0xfff2c230u };
inline const juce::Colour zap { 0xffd9fbffu }; // core of the tube's lightning
} // namespace kvui

#pragma once

// The modifier keys as the user's keyboard labels them, for every text that names one:
// the framework's command key is Ctrl outside macOS, and its Alt key is Option on a Mac.

#include <juce_core/juce_core.h>

namespace kvui::keys
{
#if JUCE_MAC
inline constexpr const char* command = "Cmd";
inline constexpr const char* alt = "Option";
#else
inline constexpr const char* command = "Ctrl";
inline constexpr const char* alt = "Alt";
#endif
} // namespace kvui::keys

#pragma once

// The logarithmic travel of the disperser frequency knob: equal frequency ratios take
// equal travel.
float dispFreqFrom0to1(float start, float end, float normalised);
float dispFreqTo0to1(float start, float end, float value);

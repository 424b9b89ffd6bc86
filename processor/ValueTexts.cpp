#include "processor/ValueTexts.h"

#include <cmath>

float dispFreqFrom0to1(float start, float end, float normalised)
{
    return start * std::pow(end / start, normalised);
}

float dispFreqTo0to1(float start, float end, float value)
{
    return std::log(value / start) / std::log(end / start);
}

// Parameters in the units a user reads: what a format that shows real values (LV2, VST 3) shows,
// and how a value a host writes becomes a native value. A boost is -100 % (the band off) ... 0
// (neutral) ... +100 % (the top): (native - centre) / centre, which above the centre is the
// plug-in's own percent and below it the linear gain of the band less one (-50 % is -6.02 dB).
// Every other parameter reads as the value the audio path applies (dB, %, Hz, the choice number).
#pragma once

namespace params {

float userValueOf(int index, float native);
// The native value a user value stands for: the one whose applied value is nearest, with the
// host's normalised value the plug-in would hold for it. Needs the shared tables.
float nativeOfUserValue(int index, float value);

struct UserRange {
    float minimum, maximum, defaultValue;
};
UserRange userRangeOf(int index);

} // namespace params

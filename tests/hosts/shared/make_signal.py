#!/usr/bin/env python3
"""Writes a deterministic, music-like stereo test file that peaks well above full scale.

usage: make_signal.py OUT.wav RATE SECONDS

Four bars of a plucked chord progression with a bass line, a kick on every beat, off-beat
noise bursts (a fixed linear congruential generator, not the random module) and a different
mix on each side, so that the channels limit differently when Stereo Link is off.
"""
import math
import sys

from wavfile import write_float


def render(rate, seconds):
    n = int(rate * seconds)
    left = [0.0] * n
    right = [0.0] * n
    beat = 60.0 / 120.0
    chords = [(220.0, 277.18, 329.63), (196.0, 246.94, 293.66),
              (174.61, 220.0, 261.63), (164.81, 207.65, 246.94)]

    def add(start, length, gain_l, gain_r, voice):
        a = int(start * rate)
        for i in range(a, min(n, a + int(length * rate))):
            v = voice((i - a) / rate)
            left[i] += gain_l * v
            right[i] += gain_r * v

    bars = int(seconds / (4 * beat)) + 1
    for bar in range(bars):
        t0 = bar * 4 * beat
        for k, f in enumerate(chords[bar % 4]):
            pan = 0.3 + 0.2 * k
            add(t0, 4 * beat, 0.45 * (1 - pan), 0.45 * pan,
                lambda t, f=f: math.exp(-1.5 * t) * (math.sin(2 * math.pi * f * t)
                                                      + 0.4 * math.sin(4 * math.pi * f * t)))
        for b in range(4):
            tb = t0 + b * beat
            bass = chords[bar % 4][0] / 4
            add(tb, beat, 0.7, 0.5,
                lambda t, f=bass: math.exp(-3.0 * t) * math.sin(2 * math.pi * f * t + math.sin(2 * math.pi * 2 * f * t)))
            add(tb, 0.25, 1.1, 1.1,
                lambda t: math.exp(-14.0 * t) * math.sin(2 * math.pi * (50.0 * t + 90.0 * (1 - math.exp(-30.0 * t)) / 30.0)))
    seed = 12345
    step = int(beat / 2 * rate)
    for i in range(n):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        phase = i % (2 * step)
        if phase >= step:
            env = math.exp(-40.0 * (phase - step) / rate)
            noise = (seed / 0x3FFFFFFF - 1.0) * env
            left[i] += 0.25 * noise
            right[i] += 0.35 * noise
    return left, right


def main():
    out, rate, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    left, right = render(rate, seconds)
    write_float(out, rate, [left, right])
    peak = max(max(map(abs, left)), max(map(abs, right)))
    print(f"{out}: {len(left)} frames at {rate} Hz, peak {peak:.3f} ({20 * math.log10(peak):+.2f} dBFS)")


if __name__ == "__main__":
    main()

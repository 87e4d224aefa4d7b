// A loudness target and a true-peak ceiling, met by choosing Limiter Gain and Out Gain through
// trials: each trial renders every file through the plug-in in memory and measures it.
//
// The plug-in's Out Gain scales the limiter's output and nothing else, so one trial at a drive,
// with Out Gain at 0 dB, tells the loudness and peaks for every Out Gain. The search takes the
// least drive at which some Out Gain (0 dB or below) reaches the loudness within 0.05 LU with the
// true peak at most the ceiling less kTruePeakErrorDb, and that passes it by at most 0.1 LU (or
// the next drive the plug-in can apply above one that falls short); Out Gain is then the step
// nearest the loudness that keeps the ceiling.
//
// The first pass measures IN and the plug-in with its limiter at rest. As long as no sample
// reaches full scale after the drive, the limiter and the knee leave the signal alone, so loudness
// and peaks follow the drive dB for dB: a target met there is answered by arithmetic. Beyond,
// each new drive comes from what the trials so far measured (the loudness reached against the
// drive, interpolated between the two trials around the target, or extended from the last two),
// and with cores to spare several drives are tried at once.
#pragma once

#include "render.h"

#include <functional>
#include <string>
#include <vector>

namespace kivmax {

struct TargetRequest {
    bool hasLufs = false, hasTruePeak = false;
    double lufs = 0.0, truePeak = 0.0;
    int blockSize = 512;
    int jobs = 1;
    bool progress = false; // the trials shown on standard error as they run
    int plotWidth = 1600;  // columns of IN's measurement kept for the render
};

// Chooses Limiter Gain and Out Gain of config for the files together (one file, or an album:
// loudness of all, loudest true peak). False with an error when a file cannot be read.
// ins, when given, receives IN's measurement of each file for the render.
bool searchTarget(const std::vector<std::string>& inputs, const TargetRequest& request, Configuration* config,
                  TargetResult* result, std::string* error, std::vector<InAnalysis>* ins = nullptr);

// Runs f(0) .. f(count - 1) on up to jobs threads.
void parallelFor(int count, int jobs, const std::function<void(int)>& f);

} // namespace kivmax

// A loudness target and a true-peak ceiling, met by choosing Limiter Gain and Out Gain through
// trials: each trial renders every file through the plug-in in memory and measures it.
//
// The plug-in's Out Gain scales the limiter's output and nothing else, so one trial at a drive,
// with Out Gain at 0 dB, tells the loudness and peaks for every Out Gain. The search takes the
// drive at which some Out Gain (0 dB or below) reaches the loudness within 0.05 LU with the true
// peak at most the ceiling less kTruePeakErrorDb, and that passes it by at most 0.1 LU (so within
// a step or two of the least drive that does), by false position over the drive values the plug-in
// can apply; Out Gain is then the step nearest the loudness that keeps the ceiling.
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
};

// Chooses Limiter Gain and Out Gain of config for the files together (one file, or an album:
// loudness of all, loudest true peak). False with an error when a file cannot be read.
bool searchTarget(const std::vector<std::string>& inputs, const TargetRequest& request, Configuration* config,
                  TargetResult* result, std::string* error);

// Runs f(0) .. f(count - 1) on up to jobs threads.
void parallelFor(int count, int jobs, const std::function<void(int)>& f);

} // namespace kivmax

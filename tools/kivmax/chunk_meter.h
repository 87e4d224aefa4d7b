// Loudness (BS.1770 integrated and loudness range), true peak, sample peak and overs of a stream,
// measured in chunks of a few seconds on the threads of the work pool. Each chunk is measured with
// the frames before and after it that its filters need, so the readings are those of one pass over
// the stream: the loudness's K-weighting starts half a second early (its state then differs from a
// continuous pass's by less than 1e-9), and the true-peak meter's resampler sees 4096 frames on each
// side, farther than its filter reaches.
#pragma once

#include "work_pool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kivmax {

struct ChunkReadings {
    std::vector<double> hops; // K-weighted energy of each whole 100 ms step (channels summed)
    double truePeak = 0.0, samplePeak = 0.0;
    int64_t overs = 0;
    std::vector<int> overColumns; // columns holding a point above full scale, ascending
};

// What a meter found; loudness from the 100 ms steps, so meters of several files can be combined.
struct MeterReadings {
    int hopFrames = 0;
    std::vector<double> hops;
    double truePeak = 0.0;   // linear, at least the sample peak
    double samplePeak = 0.0; // linear
    int64_t overs = 0;       // samples of magnitude above 1.0
    std::vector<int> overColumns;

    double integratedLufs() const; // -inf for silence
    double rangeLu() const;
};
// The integrated loudness of several streams together, as one programme.
double integratedLufs(const std::vector<const MeterReadings*>& parts);

struct ChunkMeterOptions {
    bool loudness = true;
    bool truePeak = true;
    // The plot's columns: frames of the whole stream and their count (0: no columns).
    int64_t columnFrames = 0;
    int columns = 0;
};

class ChunkMeter {
  public:
    ChunkMeter(int channels, int rate, const ChunkMeterOptions& options, WorkPool& pool = workPool());
    ~ChunkMeter();
    ChunkMeter(const ChunkMeter&) = delete;
    ChunkMeter& operator=(const ChunkMeter&) = delete;

    // Interleaved frames, in order. Waits while too many chunks are in work.
    void add(const float* interleaved, int64_t frames);
    // After the last add: everything measured.
    MeterReadings finish();

  private:
    void dispatch();

    int channels_, rate_;
    ChunkMeterOptions options_;
    int hop_;
    int64_t chunkFrames_, before_, after_;
    WorkPool& pool_;
    WorkPool::Group group_;
    std::vector<float> pending_; // frames from pendingStart_ on
    int64_t pendingStart_ = 0;
    int64_t next_ = 0;  // first frame of the next chunk
    int64_t total_ = 0; // frames added
    std::vector<std::unique_ptr<ChunkReadings>> chunks_;
};

} // namespace kivmax

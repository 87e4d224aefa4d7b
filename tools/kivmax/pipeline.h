// A file through the plug-in in chunks of frames, each stage on a thread of its own (reading, each
// plug-in instance, writing, each meter), or all on the calling thread. Every stage sees the chunks
// in order, so what it computes does not depend on how the stages run.
#pragma once

#include "audio_file.h"
#include "host.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivmax {

struct Configuration;

// Frames of IN (interleaved, IN's channels) and, once the plug-in stages are past, what the main
// instance made of them (out) and the reference instance (ref), latency compensated.
struct Chunk {
    int64_t first = 0;
    int frames = 0;
    std::vector<float> in, out, ref;
    std::vector<double> gr; // the gain reduction of each frame (dB), once measured
};
using ChunkPtr = std::shared_ptr<Chunk>;

class Stage {
  public:
    using Emit = std::function<void(ChunkPtr)>;
    virtual ~Stage() = default;
    // Hands the chunk on through emit, now or later (in order).
    virtual void process(ChunkPtr chunk, const Emit& emit) = 0;
    // After the last chunk: whatever is held.
    virtual void finish(const Emit&) {}
    // False once the stage has failed (error() says why).
    virtual bool ok() const { return true; }
    virtual std::string error() const { return ""; }
};

// A stage that looks at each chunk and hands it on. f returns false to fail with *error.
class EachChunk : public Stage {
  public:
    EachChunk(std::function<bool(Chunk&, std::string*)> f) : f_(std::move(f)) {}
    void process(ChunkPtr chunk, const Emit& emit) override;
    bool ok() const override { return ok_; }
    std::string error() const override { return error_; }

  private:
    std::function<bool(Chunk&, std::string*)> f_;
    std::atomic<bool> ok_{true};
    std::string error_;
};

// One plug-in instance over the chunks: IN in blocks of `block` frames as a host passes them, then
// silence until its delay has come out; writes the output of each chunk's frames into out or ref.
class PluginStage : public Stage {
  public:
    enum class Target { Out, Ref };
    PluginStage(const Configuration& config, int channels, int rate, int block, Target target);
    bool valid() const { return plugin_.valid(); }
    int latency() const { return delay_; }
    double seconds() const { return std::chrono::duration<double>(time_).count(); }
    void process(ChunkPtr chunk, const Emit& emit) override;
    void finish(const Emit& emit) override;

  private:
    void feed(const float* interleaved, int frames, bool silence);
    void runBlock();
    void release(const Emit& emit, bool all);

    PluginInstance plugin_;
    Target target_;
    int channels_, block_, delay_ = 0, monoChannel_ = 0;
    bool mono_;
    std::vector<float> l_, r_, outL_, outR_;
    int staged_ = 0;
    int64_t fed_ = 0;            // frames given to the plug-in
    int64_t input_ = 0;          // frames of IN seen
    std::vector<float> aligned_; // OUT frames from alignedFirst_ on
    int64_t alignedFirst_ = 0;
    std::deque<ChunkPtr> held_;
    std::chrono::steady_clock::duration time_{};
};

// Reads IN in chunks and runs the stages. threaded: one thread per stage, bounded queues between;
// otherwise all on this thread. False when a stage failed, the file failed, or a stop was requested
// (*error says which). onRead sees the frames read so far.
bool runPipeline(InputFile& input, const std::vector<Stage*>& stages, bool threaded, std::string* error,
                 const std::function<void(int64_t)>& onRead = nullptr);

// The output channel of a mono file: 0 (left) unless channels are forced to the right one.
int monoOutputChannel(const PluginInstance& plugin);

// Whether a stop was requested (render.cpp keeps the flag).
bool stopWanted();

} // namespace kivmax

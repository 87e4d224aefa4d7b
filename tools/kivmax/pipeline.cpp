#include "pipeline.h"

#include "render.h"

#include "params.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kivmax {

namespace {

constexpr int kChunkFrames = 32768;
constexpr size_t kQueueChunks = 6;

// Chunks between two threads; a null chunk ends the stream.
class ChunkQueue {
  public:
    void push(ChunkPtr c) {
        std::unique_lock<std::mutex> lock(mutex_);
        space_.wait(lock, [&] { return queue_.size() < kQueueChunks; });
        queue_.push_back(std::move(c));
        ready_.notify_one();
    }
    ChunkPtr pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty(); });
        ChunkPtr c = std::move(queue_.front());
        queue_.pop_front();
        space_.notify_one();
        return c;
    }

  private:
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<ChunkPtr> queue_;
};

} // namespace

// How the output of a mono file is taken: the plug-in processes the one buffer as its left channel
// and copies it to both outputs, unless channels are forced to the right one.
int monoOutputChannel(const PluginInstance& plugin) {
    const int autoSelect = params::kAutoSelectChannels, force = params::kForceChannels;
    if (std::trunc(plugin.getParameter(autoSelect) * nativeMax(autoSelect)) == 1.0f) return 0;
    return std::trunc(plugin.getParameter(force) * nativeMax(force)) == 2.0f ? 1 : 0;
}

void EachChunk::process(ChunkPtr chunk, const Emit& emit) {
    if (ok_ && !f_(*chunk, &error_)) ok_ = false;
    emit(std::move(chunk));
}

PluginStage::PluginStage(const Configuration& config, int channels, int rate, int block, Target target)
    : target_(target), channels_(channels), block_(block), mono_(channels == 1),
      l_(static_cast<size_t>(block), 0.0f), r_(static_cast<size_t>(block), 0.0f),
      outL_(static_cast<size_t>(block), 0.0f), outR_(static_cast<size_t>(block), 0.0f) {
    if (!plugin_.valid()) return;
    config.apply(plugin_);
    monoChannel_ = mono_ ? monoOutputChannel(plugin_) : 0;
    delay_ = std::max(0, plugin_.initialDelay());
    plugin_.start(rate, block);
}

void PluginStage::runBlock() {
    float* inputs[2] = {l_.data(), mono_ ? l_.data() : r_.data()};
    float* outputs[2] = {outL_.data(), outR_.data()};
    std::fill(outL_.begin(), outL_.begin() + staged_, 0.0f);
    std::fill(outR_.begin(), outR_.begin() + staged_, 0.0f);
    const auto t0 = std::chrono::steady_clock::now();
    plugin_.process(inputs, outputs, staged_);
    time_ += std::chrono::steady_clock::now() - t0;
    // Output frame m is the plug-in's output frame m + delay; frames past IN's end are dropped.
    for (int i = 0; i < staged_; ++i) {
        const int64_t m = fed_ + i - delay_;
        if (m < 0 || m >= input_) continue;
        for (int c = 0; c < channels_; ++c)
            aligned_.push_back(outputs[mono_ ? monoChannel_ : c][i]);
    }
    fed_ += staged_;
    staged_ = 0;
}

void PluginStage::feed(const float* interleaved, int frames, bool silence) {
    for (int i = 0; i < frames; ++i) {
        l_[static_cast<size_t>(staged_)] = silence ? 0.0f : interleaved[static_cast<size_t>(i * channels_)];
        r_[static_cast<size_t>(staged_)] =
            silence || mono_ ? 0.0f : interleaved[static_cast<size_t>(i * channels_ + 1)];
        if (++staged_ == block_) runBlock();
    }
}

void PluginStage::release(const Emit& emit, bool all) {
    while (!held_.empty()) {
        Chunk& c = *held_.front();
        const int64_t available = alignedFirst_ + static_cast<int64_t>(aligned_.size()) / channels_;
        if (!all && c.first + c.frames > available) break;
        std::vector<float>& dest = target_ == Target::Out ? c.out : c.ref;
        const size_t n = static_cast<size_t>(c.frames) * static_cast<size_t>(channels_);
        const size_t offset = static_cast<size_t>(c.first - alignedFirst_) * static_cast<size_t>(channels_);
        dest.assign(aligned_.begin() + static_cast<std::ptrdiff_t>(offset),
                    aligned_.begin() + static_cast<std::ptrdiff_t>(offset + n));
        aligned_.erase(aligned_.begin(), aligned_.begin() + static_cast<std::ptrdiff_t>(offset + n));
        alignedFirst_ = c.first + c.frames;
        ChunkPtr p = std::move(held_.front());
        held_.pop_front();
        emit(std::move(p));
    }
}

void PluginStage::process(ChunkPtr chunk, const Emit& emit) {
    input_ += chunk->frames;
    feed(chunk->in.data(), chunk->frames, false);
    held_.push_back(std::move(chunk));
    release(emit, false);
}

void PluginStage::finish(const Emit& emit) {
    // Silence until the delay has come out, in blocks as before; the last block may be short.
    const int64_t tail = input_ + delay_ - fed_ - staged_;
    feed(nullptr, static_cast<int>(std::max<int64_t>(0, tail)), true);
    if (staged_ > 0) runBlock();
    release(emit, true);
    plugin_.stop();
}

bool runPipeline(InputFile& input, const std::vector<Stage*>& stages, bool threaded, std::string* error,
                 const std::function<void(int64_t)>& onRead) {
    const int channels = input.channels();
    std::atomic<bool> failed{false};
    // KIVMAX_STAGE_TIMES=1: how long each stage worked (on standard error), for profiling.
    static const bool timing = std::getenv("KIVMAX_STAGE_TIMES") != nullptr;
    auto read = [&](int64_t first) -> ChunkPtr {
        auto c = std::make_shared<Chunk>();
        c->first = first;
        c->in.resize(static_cast<size_t>(kChunkFrames) * static_cast<size_t>(channels));
        c->frames = static_cast<int>(input.read(c->in.data(), kChunkFrames));
        c->in.resize(static_cast<size_t>(c->frames) * static_cast<size_t>(channels));
        return c;
    };
    bool stopped = false;
    if (!threaded) {
        // Each stage hands on to the next directly.
        std::vector<Stage::Emit> emits(stages.size() + 1);
        emits[stages.size()] = [](const ChunkPtr&) {};
        for (size_t k = stages.size(); k-- > 0;)
            emits[k] = [&, k](ChunkPtr c) { stages[k]->process(std::move(c), emits[k + 1]); };
        for (int64_t first = 0;;) {
            if (stopWanted()) {
                stopped = true;
                break;
            }
            ChunkPtr c = read(first);
            if (c->frames == 0) break;
            first += c->frames;
            if (onRead) onRead(first);
            emits[0](std::move(c));
            bool ok = true;
            for (Stage* s : stages)
                ok = ok && s->ok();
            if (!ok) break;
        }
        for (size_t k = 0; k < stages.size(); ++k)
            stages[k]->finish(emits[k + 1]);
    } else {
        std::vector<std::unique_ptr<ChunkQueue>> queues;
        for (size_t k = 0; k < stages.size(); ++k)
            queues.push_back(std::make_unique<ChunkQueue>());
        std::vector<std::thread> threads;
        for (size_t k = 0; k < stages.size(); ++k)
            threads.emplace_back([&, k] {
                Stage::Emit emit = [&, k](ChunkPtr c) {
                    if (k + 1 < stages.size()) queues[k + 1]->push(std::move(c));
                };
                std::chrono::steady_clock::duration busy{};
                for (;;) {
                    ChunkPtr c = queues[k]->pop();
                    if (!c) break;
                    if (failed) continue; // drained, not worked on
                    const auto t0 = std::chrono::steady_clock::now();
                    stages[k]->process(std::move(c), emit);
                    busy += std::chrono::steady_clock::now() - t0;
                    if (!stages[k]->ok()) failed = true;
                }
                if (!failed) stages[k]->finish(emit);
                if (timing)
                    std::fprintf(stderr, "kivmax: stage %zu busy %.3f s\n", k,
                                 std::chrono::duration<double>(busy).count());
                if (k + 1 < stages.size()) queues[k + 1]->push(nullptr);
            });
        for (int64_t first = 0;;) {
            if (stopWanted()) {
                stopped = true;
                failed = true;
                break;
            }
            if (failed) break;
            ChunkPtr c = read(first);
            if (c->frames == 0) break;
            first += c->frames;
            if (onRead) onRead(first);
            queues[0]->push(std::move(c));
        }
        queues[0]->push(nullptr);
        for (std::thread& t : threads)
            t.join();
    }
    for (Stage* s : stages)
        if (!s->ok()) {
            *error = s->error();
            return false;
        }
    if (stopped || stopWanted()) {
        *error = "interrupted";
        return false;
    }
    return true;
}

} // namespace kivmax

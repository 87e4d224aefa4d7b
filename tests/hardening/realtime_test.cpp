// The audio callbacks allocate nothing: every operator new of this program is counted while the
// audio thread is inside processReplacing or process, across settings, block sizes, a block longer
// than announced, the channel announcement and an open editor.
#include "host.h"

#include "formats/vst2/Maximizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Thread-local, so allocations made by other threads during a callback are not charged to the
// audio code. Only the thread that raises the flag is counted.
thread_local bool insideAudio = false;
std::atomic<long> audioAllocations{0};

// Uses malloc because calling new here would come straight back to this function. A size of 0
// becomes 1, since malloc(0) may return null, which would be taken for exhausted memory and throw.
void* allocate(std::size_t size) {
    if (insideAudio) audioAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// Cannot go through allocate: its bad_alloc would leave a noexcept function and end the program.
// Failure is reported as null instead.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (insideAudio) audioAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (insideAudio) audioAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
// Each delete below must stay paired with free, because the replaced operator new forms all take
// their memory from malloc.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace hardening {
namespace {

TEST(Realtime, AudioCallbacksAllocateNothing) {
    // The counter itself must see allocations made with the flag up.
    insideAudio = true;
    int* volatile probe = new int(1);
    insideAudio = false;
    delete probe;
    ASSERT_EQ(audioAllocations.exchange(0), 1);

    EditorHost editors;
    const std::pair<int, float> settings[][3] = {
        {{params::kAlgorithm, 0.0f}, {params::kEqOnOff, 1.0f}, {params::kBodyBoost, 1.0f}},
        {{params::kAlgorithm, 0.2f}, {params::kBassBoost, 1.0f}, {params::kHiBoost, 1.0f}},
        {{params::kAlgorithm, 0.4f}, {params::kMidBoost, 0.0f}, {params::kStereoLink, 0.0f}},
        {{params::kAlgorithm, 1.0f}, {params::kAutoSelectChannels, 0.0f}, {params::kForceChannels, 0.5f}},
    };
    for (const auto& set : settings) {
        for (int32_t block : {1, 64, 1024}) {
            Plugin p;
            for (const auto& [index, value] : set)
                p.set(index, value);
            p.start(44100, block);
            editors.open(p);
            std::vector<float> inL(block * 3), inR(block * 3), outL(block * 3), outR(block * 3);
            std::mt19937 rng(block);
            float* in[2] = {inL.data(), inR.data()};
            float* out[2] = {outL.data(), outR.data()};
            for (int b = 0; b < 40; ++b) {
                const int32_t n = b % 10 == 9 ? block * 3 : block; // now and then longer than announced
                generate(b % 2 ? Signal::LoudNoise : Signal::NanBurst, 44100, b * block, inL.data(),
                         inR.data(), n, rng);
                insideAudio = true;
                if (b % 3 == 0)
                    p.process(in, out, n);
                else
                    p.processReplacing(in, out, n);
                insideAudio = false;
                if (b % 8 == 0) editors.advance(50);
            }
            editors.close(p);
            EXPECT_EQ(audioAllocations.exchange(0), 0) << "block " << block;
        }
    }
}

} // namespace
} // namespace hardening

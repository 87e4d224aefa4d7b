// The audio path allocates nothing: global operator new is counted around processing blocks.
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
// Counted in the two scalar forms of operator new. The array forms forward to them, so one array
// allocation adds one and not two.
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so a request for no bytes
    // asks for one.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Every replaced form of operator new takes its memory from malloc, so each form of operator
// delete has to hand it back with free.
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

using kivtest::Instance;

TEST(AudioPath, AllocatesNothing) {
    Instance plug;
    plug.setNative(params::kBodyBoost, 200);
    plug.setNative(params::kBassBoost, 250);
    plug.setNative(params::kMidBoost, 60);
    plug.setNative(params::kHiBoost, 282);
    plug.start(44100.0f, 512);
    const int n = 512;
    std::vector<float> inL(n), inR(n), outL(n), outR(n);
    for (int i = 0; i < n; ++i) {
        inL[i] = static_cast<float>(3.0 * std::sin(i * 0.05));
        inR[i] = static_cast<float>(2.0 * std::sin(i * 0.031));
    }
    plug.host().reset();
    plug.host().inputAnswer[1] = 1; // the first block announces a single-channel mode
    const long before = allocations.load();
    for (int block = 0; block < 400; ++block) {
        plug.setNative(params::kAlgorithm, static_cast<float>(block % 6)); // parameter changes between blocks
        if (block == 200) plug.host().inputAnswer[1] = 0;
        plug.processReplacing(inL.data(), inR.data(), outL.data(), outR.data(), n);
        plug.process(inL.data(), inR.data(), outL.data(), outR.data(), n / 2);
    }
    const long after = allocations.load();
    EXPECT_EQ(after - before, 0);
    EXPECT_EQ(plug.host().automateCount(), 1);
    // The count works: an allocation here is seen.
    std::vector<float>* probe = new std::vector<float>(4);
    EXPECT_GT(allocations.load(), after);
    delete probe;
}

// Allocation for construction and resume: answers null instead of throwing when memory cannot be
// had. Tests plan a failure with allocationFailCountdown: set to n, the n-th allocation from then on
// fails (0 plans nothing).
#pragma once

#include "dsp/relaxed.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace dsp {

extern Relaxed<int> allocationFailCountdown;

bool allocationShouldFail();

template <typename T, typename... Args> T* tryNew(Args&&... args) {
    if (allocationShouldFail()) return nullptr;
    return new (std::nothrow) T(std::forward<Args>(args)...);
}

template <typename T> T* tryNewArray(int32_t count) {
    if (count <= 0 || allocationShouldFail()) return nullptr;
    return new (std::nothrow) T[static_cast<size_t>(count)];
}

template <typename T> void releaseArray(T*& p) {
    delete[] p;
    p = nullptr;
}

} // namespace dsp

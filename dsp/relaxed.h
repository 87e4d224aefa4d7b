// A value shared between the audio thread and the user-interface thread. Every access is a single
// relaxed load or store: no ordering is promised, only that a reader sees a whole value. That is all
// the processing and the editor need of each other (a lost meter step is harmless).
#pragma once

#include <atomic>

namespace dsp {

template <typename T> class Relaxed {
  public:
    Relaxed() noexcept : value_(T()) {}
    Relaxed(T v) noexcept : value_(v) {}
    Relaxed(const Relaxed& other) noexcept : value_(other.load()) {}
    Relaxed& operator=(const Relaxed& other) noexcept {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T v) noexcept {
        store(v);
        return *this;
    }
    operator T() const noexcept { return load(); }
    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(T v) noexcept { value_.store(v, std::memory_order_relaxed); }

  private:
    std::atomic<T> value_;
};

using RelaxedFloat = Relaxed<float>;
using RelaxedInt = Relaxed<int>;

} // namespace dsp

// Parameter changes made in the editor, on the way to the host. The editor's thread (which on Linux
// is not one of the host's) puts them in; the host's user-interface thread takes them out at its
// idle call and reports them there. One writer, one reader, no lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace formats {

struct EditEvent {
    enum Kind : uint8_t { kBegin, kValue, kEnd };
    Kind kind;
    int32_t index;
    float value; // kValue: the new value (normalised for a VST 2 host, native for the LV2 UI)
};

class EditQueue {
  public:
    // False when full (the host has not called idle for a long time): the event is dropped.
    bool push(const EditEvent& e) {
        const uint32_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= kCapacity) return false;
        slots_[w % kCapacity] = e;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }
    bool pop(EditEvent* e) {
        const uint32_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return false;
        *e = slots_[r % kCapacity];
        read_.store(r + 1, std::memory_order_release);
        return true;
    }

  private:
    static constexpr uint32_t kCapacity = 512;
    EditEvent slots_[kCapacity] = {};
    std::atomic<uint32_t> write_{0};
    std::atomic<uint32_t> read_{0};
};

} // namespace formats

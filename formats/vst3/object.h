// What every object of the module does the same way: the reference count behind addRef and
// release (one count for all the interfaces an object implements; it starts at one, the creator's
// reference, and the last release deletes the object), the end of queryInterface, and the
// connection point of the processor and the controller.
#pragma once

#include "formats/vst3/abi.h"

#include <atomic>

namespace vst3 {

// The end of a queryInterface: the interface found goes out with a reference of its own; none
// found is kNoInterface and a null pointer.
inline tresult handOut(FUnknown* found, void** obj) {
    *obj = found;
    if (!found) return kNoInterface;
    found->addRef();
    return kResultOk;
}

// An object implementing Interfaces, deleted as a Self at its last release.
template <typename Self, typename... Interfaces> class Counted : public Interfaces... {
  public:
    uint32_t KIV_V3CALL addRef() override { return refs_.fetch_add(1) + 1; }
    uint32_t KIV_V3CALL release() override {
        const uint32_t left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }

  protected:
    Counted() = default;
    ~Counted() = default;

  private:
    std::atomic<uint32_t> refs_{1};
};

// The processor's and the controller's connection point. The host connects the two, but they
// exchange nothing: every value goes through the host's parameters and the component state. The
// peer is held from connect until disconnect (or dropPeer, at terminate).
class PeerPoint : public IConnectionPoint {
  public:
    tresult KIV_V3CALL connect(IConnectionPoint* other) override {
        if (!other) return kInvalidArgument;
        if (peer_) return kResultFalse;
        peer_ = other;
        peer_->addRef();
        return kResultOk;
    }
    tresult KIV_V3CALL disconnect(IConnectionPoint* other) override {
        if (!peer_ || other != peer_) return kResultFalse;
        dropPeer();
        return kResultOk;
    }
    tresult KIV_V3CALL notify(IMessage*) override { return kResultFalse; }

  protected:
    PeerPoint() = default;
    ~PeerPoint() { dropPeer(); }
    PeerPoint(const PeerPoint&) = delete;
    PeerPoint& operator=(const PeerPoint&) = delete;

    void dropPeer() {
        if (peer_) peer_->release();
        peer_ = nullptr;
    }

  private:
    IConnectionPoint* peer_ = nullptr;
};

} // namespace vst3

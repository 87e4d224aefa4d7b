#include "formats/lv2/ports.h"

namespace lv2port {

uint32_t portOfParam(int index) {
    if (index < 0 || index >= params::kNumDescribed || !params::isHostParameter(index)) return kNoPort;
    int controls = 0; // host parameters before this one
    for (int i = 0; i < index; ++i)
        controls += params::isHostParameter(i);
    return controls < kNumFirstControls
               ? kFirstControl + static_cast<uint32_t>(controls)
               : kFirstLaterControl + static_cast<uint32_t>(controls - kNumFirstControls);
}

int paramOfPort(uint32_t port) {
    for (int i = 0; i < params::kNumDescribed; ++i)
        if (portOfParam(i) == port) return i;
    return -1;
}

uint32_t numPorts() {
    int controls = 0;
    for (int i = 0; i < params::kNumDescribed; ++i)
        controls += params::isHostParameter(i);
    return kFirstLaterControl +
           static_cast<uint32_t>(controls > kNumFirstControls ? controls - kNumFirstControls : 0);
}

} // namespace lv2port

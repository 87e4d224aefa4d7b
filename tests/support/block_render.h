// A stereo signal through a plug-in in host blocks, whatever the format: the tests' one block walk.
#pragma once

#include "tests/support/test_signal.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace kivtest {

// in through a plug-in block by block: before block b, each (key, value) of changes[b] goes to
// set(key, value); then run(inL, inR, outL, outR, n) on buffers of the block size holding the
// block's n frames.
template <typename Key, typename Value, typename Set, typename Run>
Stereo renderInBlocks(const Stereo& in, int block,
                      const std::map<int, std::vector<std::pair<Key, Value>>>& changes, Set set, Run run) {
    Stereo out;
    const int frames = static_cast<int>(in.left.size());
    out.left.assign(frames, 0.0f);
    out.right.assign(frames, 0.0f);
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    for (int done = 0, b = 0; done < frames; done += block, ++b) {
        if (auto c = changes.find(b); c != changes.end())
            for (auto& [key, value] : c->second)
                set(key, value);
        const int n = std::min(block, frames - done);
        std::copy_n(in.left.begin() + done, n, inL.begin());
        std::copy_n(in.right.begin() + done, n, inR.begin());
        run(inL.data(), inR.data(), outL.data(), outR.data(), n);
        std::copy_n(outL.begin(), n, out.left.begin() + done);
        std::copy_n(outR.begin(), n, out.right.begin() + done);
    }
    return out;
}

} // namespace kivtest

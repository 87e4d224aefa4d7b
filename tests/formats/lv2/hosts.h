// Two small hosts for the LV2 tests: one loads the LV2 bundle from its folder with lilv, the other
// loads the VST 2 shared object through VSTPluginMain (tests/support/vst2_module.h); both render a
// stereo signal in host blocks.
#pragma once

#include "tests/support/test_signal.h"
#include "tests/support/vst2_module.h"

#include <lilv/lilv.h>

#include <map>
#include <string>
#include <vector>

class Lv2World {
  public:
    Lv2World(); // loads the LV2 specifications and the bundle in KIV_LV2_BUNDLE_DIR
    ~Lv2World();
    Lv2World(const Lv2World&) = delete;
    Lv2World& operator=(const Lv2World&) = delete;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr; // null when the bundle did not load
    LilvNode* uri(const char* text) { return own(lilv_new_uri(world, text)); }

  private:
    LilvNode* own(LilvNode* node);
    std::vector<LilvNode*> nodes_;
};

class Lv2Instance {
  public:
    Lv2Instance(Lv2World& world, double rate, int maxBlock);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool ok() const { return instance_ != nullptr; }
    // A control input by symbol; false for an unknown one.
    bool set(const std::string& symbol, float value);
    float output(const std::string& symbol) const;
    // Applies one of the bundle's presets (by label) to the control inputs.
    bool applyPreset(const std::string& label);
    // Runs the signal through in blocks of the given size; between blocks, changes[block] is set.
    kivtest::Stereo render(const kivtest::Stereo& in, int block,
                           const std::map<int, std::vector<std::pair<std::string, float>>>& changes = {});

  private:
    Lv2World& world_;
    LilvInstance* instance_ = nullptr;
    std::vector<float> controls_; // one value per port
    std::map<std::string, uint32_t> index_;
    struct Features;
    Features* features_ = nullptr;
};

// The VST 2 shared object in KIV_MODULE_PATH.
class Vst2Instance : public kivtest::Vst2Module {
  public:
    Vst2Instance(float rate, int block) : Vst2Module(KIV_MODULE_PATH, rate, block) {}
};

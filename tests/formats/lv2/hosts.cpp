#include "hosts.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>

#include <cmath>

// ---------------------------------------------------------------------------------------------------------
// LV2 through lilv

Lv2World::Lv2World() {
    world = lilv_world_new();
    lilv_world_load_specifications(world);
    lilv_world_load_plugin_classes(world);
    std::string dir = KIV_LV2_BUNDLE_DIR;
    if (dir.back() != '/') dir += '/';
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, dir.c_str());
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world),
                                     uri("https://rud-audio.org/lv2/kiv-maximizer"));
}

Lv2World::~Lv2World() {
    for (LilvNode* n : nodes_)
        lilv_node_free(n);
    lilv_world_free(world);
}

LilvNode* Lv2World::own(LilvNode* node) {
    nodes_.push_back(node);
    return node;
}

namespace {

// A URID map over a list of strings; the tests run on one thread.
struct UridMap {
    std::vector<std::string> uris;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<UridMap*>(handle);
        for (size_t i = 0; i < self->uris.size(); ++i)
            if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        self->uris.push_back(uri);
        return static_cast<LV2_URID>(self->uris.size());
    }
};

} // namespace

struct Lv2Instance::Features {
    UridMap uridMap;
    LV2_URID_Map map{&uridMap, UridMap::map};
    int32_t maxBlock = 0;
    LV2_Options_Option options[2] = {};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* list[4] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};
};

Lv2Instance::Lv2Instance(Lv2World& world, double rate, int maxBlock) : world_(world) {
    if (!world.plugin) return;
    features_ = new Features;
    features_->maxBlock = maxBlock;
    features_->options[0] = {LV2_OPTIONS_INSTANCE,
                             0,
                             UridMap::map(&features_->uridMap, LV2_BUF_SIZE__maxBlockLength),
                             sizeof(int32_t),
                             UridMap::map(&features_->uridMap, "http://lv2plug.in/ns/ext/atom#Int"),
                             &features_->maxBlock};
    const uint32_t ports = lilv_plugin_get_num_ports(world.plugin);
    controls_.assign(ports, 0.0f);
    std::vector<float> defaults(ports);
    lilv_plugin_get_port_ranges_float(world.plugin, nullptr, nullptr, defaults.data());
    instance_ = lilv_plugin_instantiate(world.plugin, rate, features_->list);
    if (!instance_) return;
    LilvNode* control = world.uri(LILV_URI_CONTROL_PORT);
    for (uint32_t p = 0; p < ports; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(world.plugin, p);
        index_[lilv_node_as_string(lilv_port_get_symbol(world.plugin, port))] = p;
        if (lilv_port_is_a(world.plugin, port, control)) {
            controls_[p] = std::isnan(defaults[p]) ? 0.0f : defaults[p];
            lilv_instance_connect_port(instance_, p, &controls_[p]);
        }
    }
    lilv_instance_activate(instance_);
}

Lv2Instance::~Lv2Instance() {
    if (instance_) {
        lilv_instance_deactivate(instance_);
        lilv_instance_free(instance_);
    }
    delete features_;
}

bool Lv2Instance::set(const std::string& symbol, float value) {
    auto it = index_.find(symbol);
    if (it == index_.end()) return false;
    controls_[it->second] = value;
    return true;
}

float Lv2Instance::output(const std::string& symbol) const {
    auto it = index_.find(symbol);
    return it == index_.end() ? NAN : controls_[it->second];
}

namespace {

void setPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
    auto* self = static_cast<std::pair<Lv2Instance*, LV2_URID>*>(user);
    if (size == sizeof(float) && type == self->second)
        self->first->set(symbol, *static_cast<const float*>(value));
}

} // namespace

bool Lv2Instance::applyPreset(const std::string& label) {
    LilvNode* presetClass = world_.uri(LV2_PRESETS__Preset);
    LilvNode* labelPred = world_.uri(LILV_NS_RDFS "label");
    LilvNodes* presets = lilv_plugin_get_related(world_.plugin, presetClass);
    bool found = false;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        lilv_world_load_resource(world_.world, preset);
        LilvNodes* labels = lilv_world_find_nodes(world_.world, preset, labelPred, nullptr);
        const bool match = labels && lilv_nodes_size(labels) == 1 &&
                           label == lilv_node_as_string(lilv_nodes_get_first(labels));
        lilv_nodes_free(labels);
        if (!match) continue;
        LilvState* state = lilv_state_new_from_world(world_.world, &features_->map, preset);
        if (!state) break;
        std::pair<Lv2Instance*, LV2_URID> user{this, UridMap::map(&features_->uridMap, LV2_ATOM__Float)};
        lilv_state_restore(state, nullptr, setPortValue, &user, 0, nullptr);
        lilv_state_free(state);
        found = true;
        break;
    }
    lilv_nodes_free(presets);
    return found;
}

kivtest::Stereo
Lv2Instance::render(const kivtest::Stereo& in, int block,
                    const std::map<int, std::vector<std::pair<std::string, float>>>& changes) {
    return kivtest::renderInBlocks(
        in, block, changes, [&](const std::string& symbol, float value) { set(symbol, value); },
        [&](float* inL, float* inR, float* outL, float* outR, int n) {
            lilv_instance_connect_port(instance_, 0, inL);
            lilv_instance_connect_port(instance_, 1, inR);
            lilv_instance_connect_port(instance_, 2, outL);
            lilv_instance_connect_port(instance_, 3, outR);
            lilv_instance_run(instance_, static_cast<uint32_t>(n));
        });
}

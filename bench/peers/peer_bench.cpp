// Side-by-side throughput of Kiv Maximizer and open-source peak limiters, each driven by a small host
// of our own: a VST 2 host (our ABI header only) for Kiv Maximizer, LSP's limiter and a trivial gain
// effect that marks the floor of the host loop, an LV2 host (lilv) for x42's digital peak limiter,
// and our VST 3 test host (tests/formats/vst3) for the VST 3 bundle, engine "kiv-vst3".
//
// Every engine processes the same in-memory signal in blocks; only the block loop is timed. Engines
// take turns within every repetition (the order rotates), and the report gives the median throughput
// of each and the ratio of ours to each peer from the same run.
//
//   kiv_peer_bench [--seconds S] [--reps R] [--block B] [--drive DB] [--kiv SO] [--lsp SO] [--gain SO]
//                  [--kiv3 BUNDLE] [--x42 URI] [--only NAME[,NAME...]] [--callgrind] [--list-params NAME]
//
// With --callgrind the program makes one pass per selected engine and switches callgrind's
// instrumentation on only around the block loop; run it under
// `valgrind --tool=callgrind --instr-atstart=no` (bench/peers/run.sh does).
#include "bench/peers/music_signal.h"
#include "formats/vst2/abi.h"
#include "formats/vst2/vendor_request.h"
#include "params/parameter_table.h"
#include "tests/formats/vst3/host.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(KIV_HAVE_CALLGRIND)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION                                                                      \
    do {                                                                                                     \
    } while (0)
#define CALLGRIND_STOP_INSTRUMENTATION                                                                       \
    do {                                                                                                     \
    } while (0)
#define CALLGRIND_ZERO_STATS                                                                                 \
    do {                                                                                                     \
    } while (0)
#endif

#if defined(KIV_HAVE_LILV)
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>
#endif

namespace {

// The signal, the plug-ins and the conversion from frames to audio seconds all use this one rate.
constexpr double kRate = 44100.0;

struct Options {
    double seconds = 60.0;
    int reps = 5;
    int block = 2048;
    double driveDb = 6.0;
    std::string kivPath = "build/linux/Kiv_Maximizer.so";
    std::string kiv3Path = "build/linux/Kiv_Maximizer.vst3";
    std::string lspPath = "/usr/lib/vst/lsp-plugins/limiter-stereo.so";
    std::string gainPath;
    std::string x42Uri = "http://gareus.org/oss/lv2/dpl#stereo";
    std::vector<std::string> only;
    bool callgrind = false;
    std::string listParams;
};

// What timedPass needs from a plug-in format. run gets two input and two output channel pointers
// that the caller owns and that move on with every block. Engines are held and destroyed through
// this base, hence the virtual destructor.
class Engine {
  public:
    explicit Engine(std::string name) : name_(std::move(name)) {}
    virtual ~Engine() = default;
    const std::string& name() const { return name_; }
    virtual void run(float** in, float** out, int32_t frames) = 0;
    // Prints nothing unless overridden; VstEngine does so, Lv2Engine does not.
    virtual void listParams() {}

  private:
    std::string name_;
};

// ---------------------------------------------------------------------------------------------------
// VST 2

int gHostBlock = 2048;

// Plug-ins may call this while they are still being created, when no engine object is complete. It
// therefore reads the block size from a global, which main sets before loading anything.
intptr_t KIV_VSTCALL hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
    case vst2::audioMasterVersion:
        return 2400;
    case vst2::audioMasterPinConnected:
        return 0; // connected
    case vst2::audioMasterGetSampleRate:
        return static_cast<intptr_t>(kRate);
    case vst2::audioMasterGetBlockSize:
        return gHostBlock;
    default:
        return 0;
    }
}

// Owns one effect instance. The constructor reports a failure on stderr and leaves effect_ null,
// so ok() has to be checked before any other call: dispatch, run and the parameter methods
// dereference effect_ unchecked. The order is construct, set parameters, start, run.
class VstEngine : public Engine {
  public:
    VstEngine(std::string name, const std::string& path, int block) : Engine(std::move(name)) {
        // RTLD_NOW makes unresolved symbols fail here instead of during a timed block, and
        // RTLD_LOCAL keeps one plug-in's symbols from satisfying another's. Several engines may
        // name the same path; dlopen then returns the library already loaded, and its entry point
        // is called once more for each engine.
        lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib_) {
            std::fprintf(stderr, "%s: cannot load %s: %s\n", this->name().c_str(), path.c_str(), dlerror());
            return;
        }
        using Entry = vst2::AEffect*(KIV_VSTCALL*)(vst2::HostCallback);
        auto entry = reinterpret_cast<Entry>(dlsym(lib_, "VSTPluginMain"));
        // Older VST 2 plug-ins export their entry point as "main".
        if (!entry) entry = reinterpret_cast<Entry>(dlsym(lib_, "main"));
        if (!entry) {
            std::fprintf(stderr, "%s: %s has no VST 2 entry point\n", this->name().c_str(), path.c_str());
            return;
        }
        effect_ = entry(hostCallback);
        // An effect that fails these checks is forgotten, so ok() answers false and the destructor
        // sends it nothing.
        if (!effect_ || effect_->magic != vst2::kEffectMagic || !effect_->processReplacing) {
            std::fprintf(stderr, "%s: %s gave no usable effect\n", this->name().c_str(), path.c_str());
            effect_ = nullptr;
            return;
        }
        // Rate and block size are announced while the effect is still switched off; start()
        // switches it on later, after main has applied the engine's parameters.
        dispatch(vst2::effOpen);
        dispatch(vst2::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        dispatch(vst2::effSetBlockSize, 0, block);
    }
    // Undoes start() in reverse order and then closes the effect, after which effect_ must not be
    // used.
    ~VstEngine() override {
        if (effect_) {
            dispatch(vst2::effStopProcess);
            dispatch(vst2::effMainsChanged, 0, 0);
            dispatch(vst2::effClose);
        }
        // The libraries stay loaded: some keep threads or static destructors that outlive close.
    }
    bool ok() const { return effect_ != nullptr; }
    intptr_t dispatch(int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0) {
        return effect_->dispatcher(effect_, op, index, value, ptr, opt);
    }
    void start() {
        dispatch(vst2::effMainsChanged, 0, 1);
        dispatch(vst2::effStartProcess);
    }
    int32_t numParams() const { return effect_->numParams; }
    // The zeroed buffer yields an empty name if the plug-in writes nothing. It is far larger than
    // the 8 characters VST 2 nominally allows, because many plug-ins write longer names.
    std::string paramName(int32_t i) {
        char text[256] = {};
        dispatch(vst2::effGetParamName, i, 0, text);
        return text;
    }
    // Sets the first parameter whose name is key (or, unless exact, contains it); answers whether one did.
    bool setParamByName(const char* key, float value, bool exact = false) {
        // Parameters are tried in index order and the search stops at the first hit, so a short
        // key can pick an earlier parameter that merely contains it; exact avoids that.
        for (int32_t i = 0; i < effect_->numParams; ++i)
            if (exact ? paramName(i) == key : paramName(i).find(key) != std::string::npos) {
                effect_->setParameter(effect_, i, value);
                return true;
            }
        return false;
    }
    void setParam(int32_t i, float v) { effect_->setParameter(effect_, i, v); }
    void run(float** in, float** out, int32_t frames) override {
        effect_->processReplacing(effect_, in, out, frames);
    }
    // Each row shows the index, the name, the normalised value that setParam would take, and the
    // plug-in's own text and unit for it.
    void listParams() override {
        for (int32_t i = 0; i < effect_->numParams; ++i) {
            char display[256] = {}, label[256] = {};
            dispatch(vst2::effGetParamDisplay, i, 0, display);
            dispatch(vst2::effGetParamLabel, i, 0, label);
            std::printf("%3d  %-32s %10.6f  %s %s\n", static_cast<int>(i), paramName(i).c_str(),
                        static_cast<double>(effect_->getParameter(effect_, i)), display, label);
        }
    }

  private:
    void* lib_ = nullptr;
    vst2::AEffect* effect_ = nullptr;
};

// ---------------------------------------------------------------------------------------------------
// LV2

#if defined(KIV_HAVE_LILV)
std::vector<std::string> gUris;

// Gives each distinct URI a stable number, its position in gUris plus one, because LV2 reserves 0
// for "no URID". The first URI mapped gets 1, and asking for it again returns 1. The table is
// shared by the host and every LV2 instance.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
    for (size_t i = 0; i < gUris.size(); ++i)
        if (gUris[i] == uri) return static_cast<LV2_URID>(i + 1);
    gUris.emplace_back(uri);
    return static_cast<LV2_URID>(gUris.size());
}

// Inverse of mapUri: 1 finds entry 0, while 0 or a number not handed out yet gives null.
const char* unmapUri(LV2_URID_Unmap_Handle, LV2_URID urid) {
    return urid >= 1 && urid <= gUris.size() ? gUris[urid - 1].c_str() : nullptr;
}

class Lv2Engine : public Engine {
  public:
    // controlSymbol: a control input set to controlValue (none when null).
    Lv2Engine(std::string name, const std::string& uri, int block, const char* controlSymbol = nullptr,
              float controlValue = 0.0f)
        : Engine(std::move(name)) {
        world_ = lilv_world_new();
        lilv_world_load_all(world_);
        LilvNode* uriNode = lilv_new_uri(world_, uri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uriNode);
        lilv_node_free(uriNode);
        if (!plugin) {
            std::fprintf(stderr, "%s: LV2 plug-in %s not found\n", this->name().c_str(), uri.c_str());
            return;
        }
        map_.handle = nullptr;
        map_.map = mapUri;
        unmap_.handle = nullptr;
        unmap_.unmap = unmapUri;
        mapFeature_ = {LV2_URID__map, &map_};
        unmapFeature_ = {LV2_URID__unmap, &unmap_};
        features_[0] = &mapFeature_;
        features_[1] = &unmapFeature_;
        features_[2] = nullptr;
        instance_ = lilv_plugin_instantiate(plugin, kRate, features_);
        if (!instance_) {
            std::fprintf(stderr, "%s: cannot instantiate %s\n", this->name().c_str(), uri.c_str());
            return;
        }
        sequenceType_ = mapUri(nullptr, LV2_ATOM__Sequence);
        LilvNode* audio = lilv_new_uri(world_, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world_, LV2_CORE__ControlPort);
        LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
        LilvNode* atom = lilv_new_uri(world_, LV2_ATOM__AtomPort);
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        controls_.assign(ports, 0.0f);
        std::vector<float> defaults(ports, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        for (uint32_t p = 0; p < ports; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            const bool isInput = lilv_port_is_a(plugin, port, input);
            if (lilv_port_is_a(plugin, port, audio)) {
                (isInput ? audioIn_ : audioOut_).push_back(p);
            } else if (lilv_port_is_a(plugin, port, control)) {
                controls_[p] = std::isnan(defaults[p]) ? 0.0f : defaults[p];
                lilv_instance_connect_port(instance_, p, &controls_[p]);
            } else if (lilv_port_is_a(plugin, port, atom)) {
                atoms_.push_back({p, isInput, std::vector<uint64_t>(kAtomCapacity / 8, 0)});
            } else {
                lilv_instance_connect_port(instance_, p, nullptr);
            }
        }
        for (AtomPort& a : atoms_)
            lilv_instance_connect_port(instance_, a.index, a.buffer.data());
        if (controlSymbol) {
            LilvNode* symbol = lilv_new_string(world_, controlSymbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, symbol);
            lilv_node_free(symbol);
            if (port)
                controls_[lilv_port_get_index(plugin, port)] = controlValue;
            else
                std::fprintf(stderr, "%s: no port %s\n", this->name().c_str(), controlSymbol);
        }
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(input);
        lilv_node_free(atom);
        if (audioIn_.size() != 2 || audioOut_.size() != 2) {
            std::fprintf(stderr, "%s: expected two audio inputs and outputs\n", this->name().c_str());
            lilv_instance_free(instance_);
            instance_ = nullptr;
            return;
        }
        (void)block;
        lilv_instance_activate(instance_);
    }
    ~Lv2Engine() override {
        if (instance_) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
        if (world_) lilv_world_free(world_);
    }
    bool ok() const { return instance_ != nullptr; }
    void run(float** in, float** out, int32_t frames) override {
        for (AtomPort& a : atoms_) {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(a.buffer.data());
            // An empty event sequence for the input, the whole buffer for the output to fill.
            seq->atom.type = a.input ? sequenceType_ : 0;
            seq->atom.size = a.input ? sizeof(LV2_Atom_Sequence_Body) : kAtomCapacity - sizeof(LV2_Atom);
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
        lilv_instance_connect_port(instance_, audioIn_[0], in[0]);
        lilv_instance_connect_port(instance_, audioIn_[1], in[1]);
        lilv_instance_connect_port(instance_, audioOut_[0], out[0]);
        lilv_instance_connect_port(instance_, audioOut_[1], out[1]);
        lilv_instance_run(instance_, static_cast<uint32_t>(frames));
    }

  private:
    static constexpr uint32_t kAtomCapacity = 8192;
    struct AtomPort {
        uint32_t index;
        bool input;
        std::vector<uint64_t> buffer;
    };
    LilvWorld* world_ = nullptr;
    LilvInstance* instance_ = nullptr;
    LV2_URID_Map map_{};
    LV2_URID_Unmap unmap_{};
    LV2_Feature mapFeature_{}, unmapFeature_{};
    const LV2_Feature* features_[3] = {};
    LV2_URID sequenceType_ = 0;
    std::vector<float> controls_;
    std::vector<uint32_t> audioIn_, audioOut_;
    std::vector<AtomPort> atoms_;
};
#endif

// ---------------------------------------------------------------------------------------------------
// VST 3: the processor alone, as a host runs it on its audio thread (the meters it reports come back
// as output parameter changes and are dropped).

class Vst3Engine : public Engine {
  public:
    Vst3Engine(std::string name, const std::string& bundle, int block)
        : Engine(std::move(name)), module_(bundle), plugin_(module_, false) {
        ok_ = module_.ok() && plugin_.ok() && plugin_.start(kRate, block);
        if (!ok_)
            std::fprintf(stderr, "%s: %s %s\n", this->name().c_str(), module_.error.c_str(),
                         plugin_.error.c_str());
    }
    bool ok() const { return ok_; }
    void run(float** in, float** out, int32_t frames) override {
        plugin_.process(in[0], in[1], out[0], out[1], frames);
    }

  private:
    v3host::Module module_;
    v3host::Plugin plugin_;
    bool ok_ = false;
};

// ---------------------------------------------------------------------------------------------------

struct Result {
    // Makes Result movable but not copyable, so main moves each one into its list.
    std::unique_ptr<Engine> engine;
    std::vector<double> seconds; // one per repetition
    // Largest absolute output sample of the first repetition, both channels together.
    double outPeak = 0.0;
};

// Runs the whole signal through one engine and returns the seconds spent in the block loop. outL
// and outR must hold at least s.frames() samples. The engine is not reset, so its internal state
// carries over from the pass before.
double timedPass(Engine& e, const kivbench::StereoSignal& s, std::vector<float>& outL,
                 std::vector<float>& outR, int block, bool instrument) {
    const int64_t total = s.frames();
    // Clearing happens before the clock starts. It wipes the previous engine's output and touches
    // every page, so page faults on the output are not charged to this engine.
    std::fill(outL.begin(), outL.end(), 0.0f);
    std::fill(outR.begin(), outR.end(), 0.0f);
    float* in[2];
    float* out[2];
    if (instrument) {
        // Counts gathered earlier are dropped first, so the figures cover only the loop below.
        CALLGRIND_ZERO_STATS;
        CALLGRIND_START_INSTRUMENTATION;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (int64_t pos = 0; pos < total; pos += block) {
        // The last block may be short: 60 s are 2646000 frames, which is 1291 blocks of 2048 and
        // one of 2032.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, total - pos));
        // The plug-in interfaces take non-const pointers. All engines share this signal, so one
        // that wrote to its input would change what the later ones hear.
        in[0] = const_cast<float*>(s.left.data() + pos);
        in[1] = const_cast<float*>(s.right.data() + pos);
        out[0] = outL.data() + pos;
        out[1] = outR.data() + pos;
        e.run(in, out, n);
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (instrument) CALLGRIND_STOP_INSTRUMENTATION;
    return std::chrono::duration<double>(t1 - t0).count();
}

// Takes a copy because it sorts. The list must not be empty, which parseArgs ensures by requiring
// at least one repetition. {3, 1, 2} gives 2; an even count gives the mean of the middle two.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

bool wanted(const Options& o, const std::string& name) {
    return o.only.empty() || std::find(o.only.begin(), o.only.end(), name) != o.only.end();
}

// Empty items are dropped, so "kiv,,lsp," gives kiv and lsp. After a trailing comma start equals
// the length, where substr still returns an empty string instead of throwing.
std::vector<std::string> splitList(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        const size_t comma = s.find(',', start);
        const std::string item =
            s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) out.push_back(item);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

bool parseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", what);
                return nullptr;
            }
            return argv[++i];
        };
        const char* v = nullptr;
        if (a == "--seconds" && (v = value("--seconds")))
            o.seconds = std::atof(v);
        else if (a == "--reps" && (v = value("--reps")))
            o.reps = std::atoi(v);
        else if (a == "--block" && (v = value("--block")))
            o.block = std::atoi(v);
        else if (a == "--drive" && (v = value("--drive")))
            o.driveDb = std::atof(v);
        else if (a == "--kiv" && (v = value("--kiv")))
            o.kivPath = v;
        else if (a == "--kiv3" && (v = value("--kiv3")))
            o.kiv3Path = v;
        else if (a == "--lsp" && (v = value("--lsp")))
            o.lspPath = v;
        else if (a == "--gain" && (v = value("--gain")))
            o.gainPath = v;
        else if (a == "--x42" && (v = value("--x42")))
            o.x42Uri = v;
        else if (a == "--only" && (v = value("--only")))
            o.only = splitList(v);
        else if (a == "--list-params" && (v = value("--list-params")))
            o.listParams = v;
        else if (a == "--callgrind")
            o.callgrind = true;
        else {
            std::fprintf(stderr, "unknown or incomplete argument: %s\n", a.c_str());
            return false;
        }
    }
    if (o.seconds <= 0 || o.reps < 1 || o.block < 1) {
        std::fprintf(stderr, "seconds, reps and block must be positive\n");
        return false;
    }
    return true;
}

// Kiv Maximizer's four equaliser bands, all away from their neutral values (normalised).
void kivEqualiserOn(VstEngine& e) {
    // Values are the native setting over the parameter's maximum, for example 150 / 387 = 0.39.
    // The double spaces belong to the names being searched for. The chain stops at the first name
    // not found, leaving the later ones unset.
    const bool ok = e.setParamByName("Body Boost", 150.0f / 387.0f) &&
                    e.setParamByName("Bass Boost", 200.0f / 282.0f) &&
                    e.setParamByName("Mid  Boost", 180.0f / 282.0f) &&
                    e.setParamByName("Hi   Boost", 200.0f / 282.0f) && e.setParamByName("EQ On/Off", 1.0f);
    if (!ok) std::fprintf(stderr, "kiv-eq: equaliser parameters not found\n");
}

// Kiv Maximizer with one algorithm chosen (0 Full ... 5 Falling SK), everything else at its default.
template <int A> void kivAlgorithm(VstEngine& e) {
    // Six choices are spread over 0..1 in steps of a fifth, so algorithm 2 is sent as 0.4.
    if (!e.setParamByName("Algorithm", static_cast<float>(A) / 5.0f))
        std::fprintf(stderr, "kiv: algorithm parameter not found\n");
}

// Kiv Maximizer at its defaults with the true-peak detector on, through our vendor request.
void kivTruePeak(VstEngine& e) {
    float on = 1.0f;
    if (e.dispatch(vst2::effVendorSpecific, vst2::kVendorRequest, params::kTruePeak, &on, 1.0f) != 1)
        std::fprintf(stderr, "kiv-tp: the true-peak request was not served\n");
}

} // namespace

namespace {

// Every engine the options ask for, each started.
std::vector<Result> loadEngines(const Options& o) {
    std::vector<Result> engines;
    // An engine kept when it loaded.
    auto keep = [&](auto e) {
        if (!e->ok()) return;
        Result r;
        r.engine = std::move(e);
        engines.push_back(std::move(r));
    };
    auto addVst = [&](const std::string& name, const std::string& path, void (*setup)(VstEngine&)) {
        if (!wanted(o, name) && o.listParams != name) return;
        auto e = std::make_unique<VstEngine>(name, path, o.block);
        if (!e->ok()) return;
        if (setup) setup(*e);
        e->start();
        keep(std::move(e));
    };
    addVst("kiv", o.kivPath, nullptr);
    addVst("kiv-eq", o.kivPath, kivEqualiserOn);
    // Each algorithm on its own (the defaults are Full SK).
    addVst("kiv-full", o.kivPath, kivAlgorithm<0>);
    addVst("kiv-smooth", o.kivPath, kivAlgorithm<1>);
    addVst("kiv-falling", o.kivPath, kivAlgorithm<2>);
    addVst("kiv-smoothsk", o.kivPath, kivAlgorithm<4>);
    addVst("kiv-fallingsk", o.kivPath, kivAlgorithm<5>);
    addVst("kiv-tp", o.kivPath, kivTruePeak);
    if (wanted(o, "kiv-vst3") && o.listParams.empty())
        keep(std::make_unique<Vst3Engine>("kiv-vst3", o.kiv3Path, o.block));
#if defined(KIV_HAVE_LILV)
    if (wanted(o, "x42") && o.listParams.empty()) keep(std::make_unique<Lv2Engine>("x42", o.x42Uri, o.block));
    // x42's limiter with its true-peak switch on.
    if (wanted(o, "x42-tp") && o.listParams.empty())
        keep(std::make_unique<Lv2Engine>("x42-tp", o.x42Uri, o.block, "truepeak", 1.0f));
#else
    if (wanted(o, "x42")) std::fprintf(stderr, "x42: built without lilv\n");
#endif
    addVst("lsp", o.lspPath, [](VstEngine& e) {
        // Automatic level regulation ("alr") off: the limiter alone.
        if (!e.setParamByName("alr", 0.0f, true))
            std::fprintf(stderr, "lsp: no automatic level parameter found\n");
    });
    addVst("floor", o.gainPath, nullptr);
    return engines;
}

// Warm-up pass of every engine, then the repetitions, each engine once per repetition in an order
// that rotates so that no engine always follows the same one.
void timeEngines(std::vector<Result>& engines, const kivbench::StereoSignal& signal, const Options& o,
                 std::vector<float>& outL, std::vector<float>& outR) {
    const int64_t frames = signal.frames();
    for (Result& r : engines)
        timedPass(*r.engine, signal, outL, outR, o.block, false);
    const size_t count = engines.size();
    for (int rep = 0; rep < o.reps; ++rep) {
        for (size_t k = 0; k < count; ++k) {
            Result& r = engines[(k + static_cast<size_t>(rep)) % count];
            r.seconds.push_back(timedPass(*r.engine, signal, outL, outR, o.block, false));
            if (rep == 0) {
                double peak = 0.0;
                for (int64_t i = 0; i < frames; ++i)
                    peak = std::max(peak,
                                    static_cast<double>(std::max(std::fabs(outL[static_cast<size_t>(i)]),
                                                                 std::fabs(outR[static_cast<size_t>(i)]))));
                r.outPeak = peak;
            }
        }
    }
}

// The speeds, the ratios of ours to the others and the true-peak detector's cost.
void printResults(const std::vector<Result>& engines, const kivbench::StereoSignal& signal,
                  const Options& o) {
    const int64_t frames = signal.frames();
    const size_t count = engines.size();
    double inPeak = 0.0;
    for (int64_t i = 0; i < frames; ++i)
        inPeak =
            std::max(inPeak, static_cast<double>(std::max(std::fabs(signal.left[static_cast<size_t>(i)]),
                                                          std::fabs(signal.right[static_cast<size_t>(i)]))));
    const double audioSeconds = static_cast<double>(frames) / kRate;
    std::printf(
        "signal: %.1f s stereo at %.0f Hz, drive %+.1f dB (input peak %.3f), blocks of %d, %d repetitions\n",
        audioSeconds, kRate, o.driveDb, inPeak, o.block, o.reps);
    std::printf("%-13s %12s %12s %12s %12s %10s\n", "engine", "median x RT", "ns/frame", "best x RT",
                "worst x RT", "out peak");
    std::vector<double> medianSpeed(count);
    for (size_t k = 0; k < count; ++k) {
        const Result& r = engines[k];
        const double med = median(r.seconds);
        const double best = *std::min_element(r.seconds.begin(), r.seconds.end());
        const double worst = *std::max_element(r.seconds.begin(), r.seconds.end());
        medianSpeed[k] = audioSeconds / med;
        std::printf("%-13s %12.0f %12.2f %12.0f %12.0f %10.4f\n", r.engine->name().c_str(),
                    audioSeconds / med, med * 1e9 / static_cast<double>(frames), audioSeconds / best,
                    audioSeconds / worst, r.outPeak);
    }
    for (size_t a = 0; a < count; ++a) {
        const std::string& na = engines[a].engine->name();
        if (na.rfind("kiv", 0) != 0) continue;
        for (size_t b = 0; b < count; ++b) {
            const std::string& nb = engines[b].engine->name();
            if (nb.rfind("kiv", 0) == 0) continue;
            std::printf("ratio %s / %s: %.3f\n", na.c_str(), nb.c_str(), medianSpeed[a] / medianSpeed[b]);
        }
    }
    // The true-peak detector's cost against the defaults (time with it on / time without).
    for (size_t a = 0; a < count; ++a)
        for (size_t b = 0; b < count; ++b)
            if (engines[a].engine->name() == "kiv-tp" && engines[b].engine->name() == "kiv")
                std::printf("time kiv-tp / kiv: %.3f\n", medianSpeed[b] / medianSpeed[a]);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseArgs(argc, argv, o)) return 2;
    gHostBlock = o.block;
    if (o.gainPath.empty()) {
        // The gain effect is built next to this program.
        std::string self = argv[0];
        const size_t slash = self.rfind('/');
        o.gainPath =
            (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/kiv_bench_gain.so";
    }

    std::vector<Result> engines = loadEngines(o);

    if (!o.listParams.empty()) {
        for (Result& r : engines)
            if (r.engine->name() == o.listParams) r.engine->listParams();
        return 0;
    }
    if (engines.empty()) {
        std::fprintf(stderr, "no engine could be loaded\n");
        return 1;
    }

    const kivbench::StereoSignal signal = kivbench::makeMusicSignal(o.seconds, kRate, o.driveDb);
    const int64_t frames = signal.frames();
    std::vector<float> outL(static_cast<size_t>(frames)), outR(static_cast<size_t>(frames));

    if (o.callgrind) {
        // One counted pass per engine (instruction counts need no warming up).
        for (Result& r : engines) {
            std::printf("counting %s over %lld frames\n", r.engine->name().c_str(),
                        static_cast<long long>(frames));
            std::fflush(stdout);
            timedPass(*r.engine, signal, outL, outR, o.block, true);
        }
        return 0;
    }

    timeEngines(engines, signal, o, outL, outR);
    printResults(engines, signal, o);
    return 0;
}

// Writes the bundle's Turtle files from the parameter table: manifest.ttl, the plug-in's ports,
// the UI and the presets. The presets are the VST 2 build's programs, read from its shared object
// through the entry point a host calls, so both builds carry the same ten.
//
// usage: kiv_lv2_ttl BUNDLE_DIR VST2_SO [--no-ui]
#include "formats/lv2/ports.h"

#include "dsp/state.h"
#include "dsp/tables.h"
#include "formats/vst2/abi.h"
#include "params/parameter_table.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kNumPrograms = 10;

std::string readable(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p) {
        if (*p == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += *p;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string number(float v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
    std::string s = text;
    // A Turtle decimal or double, never an integer, so that every value reads as a float.
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

const char* const kPrefixes = "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                              "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
                              "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                              "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

struct Program {
    std::string name;
    float native[params::kNumParams];
};

intptr_t KIV_VSTCALL quietHost(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

bool readPrograms(const char* path, std::vector<Program>* programs) {
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "kiv_lv2_ttl: %s\n", dlerror());
        return false;
    }
    using Entry = vst2::AEffect* (*)(vst2::HostCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(module, "VSTPluginMain"));
    vst2::AEffect* effect = entry ? entry(quietHost) : nullptr;
    if (!effect || effect->numPrograms != kNumPrograms) {
        std::fprintf(stderr, "kiv_lv2_ttl: %s gives no plug-in with %d programs\n", path, kNumPrograms);
        return false;
    }
    for (int p = 0; p < kNumPrograms; ++p) {
        effect->dispatcher(effect, vst2::effSetProgram, 0, p, nullptr, 0.0f);
        char name[64] = {};
        effect->dispatcher(effect, vst2::effGetProgramName, 0, 0, name, 0.0f);
        Program program;
        program.name = readable(name);
        for (int i = 0; i < params::kNumParams; ++i)
            program.native[i] = params::nativeOf(i, effect->getParameter(effect, i));
        programs->push_back(program);
    }
    effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);
    dlclose(module);
    return true;
}

std::string presetUri(int p) {
    return std::string(lv2port::kPresetUriBase) + std::to_string(p + 1);
}

std::string manifest(bool withUi) {
    std::string t = kPrefixes;
    t += "<" + std::string(lv2port::kPluginUri) + ">\n    a lv2:Plugin ;\n    lv2:binary <" +
         lv2port::kDspBinary + "> ;\n";
    if (withUi) t += "    ui:ui <" + std::string(lv2port::kUiUri) + "> ;\n";
    t += "    rdfs:seeAlso <kiv_maximizer.ttl> .\n\n";
    if (withUi)
        t += "<" + std::string(lv2port::kUiUri) + ">\n    a ui:X11UI ;\n    ui:binary <" +
             lv2port::kUiBinary + "> ;\n    rdfs:seeAlso <kiv_maximizer_ui.ttl> .\n\n";
    for (int p = 0; p < kNumPrograms; ++p)
        t += "<" + presetUri(p) + ">\n    a pset:Preset ;\n    lv2:appliesTo <" + lv2port::kPluginUri +
             "> ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
    return t;
}

std::string controlInput(int i) {
    const params::ParamInfo& p = params::info(i);
    const lv2port::Range r = lv2port::rangeOf(i);
    std::string t = "        a lv2:InputPort , lv2:ControlPort ;\n";
    t += "        lv2:index " + std::to_string(lv2port::portOfParam(i)) + " ;\n";
    t += "        lv2:symbol \"" + std::string(lv2port::symbolOf(i)) + "\" ;\n";
    t += "        lv2:name " + quoted(readable(p.name)) + " ;\n";
    t += "        lv2:default " + number(r.defaultValue) + " ;\n";
    t += "        lv2:minimum " + number(r.minimum) + " ;\n";
    t += "        lv2:maximum " + number(r.maximum) + " ;\n";
    switch (p.unit) {
    case params::Unit::Decibel:
        t += "        units:unit units:db ;\n";
        break;
    case params::Unit::Percent:
    case params::Unit::Boost:
        t += "        units:unit units:pc ;\n";
        break;
    case params::Unit::Hertz:
        t += "        units:unit units:hz ;\n        lv2:portProperty pprop:logarithmic ;\n";
        break;
    case params::Unit::Switch:
        t += "        lv2:portProperty lv2:toggled ;\n";
        break;
    case params::Unit::Choice:
        t += "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
        break;
    }
    if (p.unit == params::Unit::Boost)
        t += "        lv2:scalePoint [ rdfs:label \"Off\" ; rdf:value -100.0 ] ,\n"
             "            [ rdfs:label \"Neutral\" ; rdf:value 0.0 ] ;\n";
    if (p.choices) {
        t += "        lv2:scalePoint";
        for (int c = 0; c < p.numChoices; ++c)
            t += std::string(c ? " ,\n            " : " ") + "[ rdfs:label " + quoted(p.choices[c]) +
                 " ; rdf:value " + number(static_cast<float>(c)) + " ]";
        t += " ;\n";
    }
    return t;
}

struct Meter {
    uint32_t port;
    const char* symbol;
    const char* name;
    float minimum, maximum, defaultValue;
};

std::string pluginTtl() {
    std::string t = kPrefixes;
    t += "<" + std::string(lv2port::kPluginUri) + ">\n";
    t += "    a lv2:Plugin , lv2:LimiterPlugin , doap:Project ;\n";
    t += "    doap:name \"Kiv Maximizer\" ;\n";
    t += "    doap:maintainer [ foaf:name \"Rud\" ] ;\n";
    t += "    lv2:minorVersion 1 ;\n    lv2:microVersion 0 ;\n";
    t += "    lv2:optionalFeature lv2:hardRTCapable , opts:options , bufsz:boundedBlockLength , urid:map ;\n";
    t += "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n";
    t += "    lv2:port [\n";
    const char* audio[4][2] = {
        {"in_l", "Input L"}, {"in_r", "Input R"}, {"out_l", "Output L"}, {"out_r", "Output R"}};
    for (uint32_t a = 0; a < 4; ++a) {
        t += std::string("        a lv2:") + (a < 2 ? "InputPort" : "OutputPort") + " , lv2:AudioPort ;\n";
        t += "        lv2:index " + std::to_string(a) + " ;\n";
        t += std::string("        lv2:symbol \"") + audio[a][0] + "\" ;\n";
        t += std::string("        lv2:name \"") + audio[a][1] + "\"\n    ] , [\n";
    }
    for (int i = 0; i < lv2port::kNumControlParams; ++i) {
        std::string port = controlInput(i);
        port.erase(port.size() - 3); // the last " ;\n"
        t += port + "\n    ] , [\n";
    }
    t += "        a lv2:OutputPort , lv2:ControlPort ;\n";
    t += "        lv2:index " + std::to_string(lv2port::kLatency) + " ;\n";
    t += "        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n";
    t += "        lv2:designation lv2:latency ;\n";
    t += "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprop:notOnGUI ;\n";
    t += "        units:unit units:frame ;\n";
    t += "        lv2:minimum 0 ;\n        lv2:maximum " + std::to_string(dsp::kLookAhead) + "\n";
    const Meter meters[] = {
        {lv2port::kPeakL, "peak_l", "Input Peak L", lv2port::kPeakFloorDb, lv2port::kPeakTopDb,
         lv2port::kPeakFloorDb},
        {lv2port::kPeakR, "peak_r", "Input Peak R", lv2port::kPeakFloorDb, lv2port::kPeakTopDb,
         lv2port::kPeakFloorDb},
        {lv2port::kReductionL, "reduction_l", "Gain Reduction L", 0, lv2port::kReductionTopDb, 0},
        {lv2port::kReductionR, "reduction_r", "Gain Reduction R", 0, lv2port::kReductionTopDb, 0},
        {lv2port::kKneeL, "knee_l", "Knee Gain L", lv2port::kKneeFloorDb, 0, 0},
        {lv2port::kKneeR, "knee_r", "Knee Gain R", lv2port::kKneeFloorDb, 0, 0},
    };
    for (const Meter& m : meters) {
        t += "    ] , [\n        a lv2:OutputPort , lv2:ControlPort ;\n";
        t += "        lv2:index " + std::to_string(m.port) + " ;\n";
        t += std::string("        lv2:symbol \"") + m.symbol + "\" ;\n";
        t += std::string("        lv2:name \"") + m.name + "\" ;\n";
        t += "        units:unit units:db ;\n";
        t += "        lv2:default " + number(m.defaultValue) + " ;\n";
        t += "        lv2:minimum " + number(m.minimum) + " ;\n";
        t += "        lv2:maximum " + number(m.maximum) + "\n";
    }
    t += "    ] , [\n        a lv2:OutputPort , lv2:ControlPort ;\n";
    t += "        lv2:index " + std::to_string(lv2port::kChannels) + " ;\n";
    t += "        lv2:symbol \"channels\" ;\n        lv2:name \"Channels\" ;\n";
    t += "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
    t += "        lv2:default 0 ;\n        lv2:minimum 0 ;\n        lv2:maximum 2 ;\n";
    t += "        lv2:scalePoint [ rdfs:label \"Stereo\" ; rdf:value 0 ] ,\n";
    t += "            [ rdfs:label \"Left\" ; rdf:value 1 ] ,\n";
    t += "            [ rdfs:label \"Right\" ; rdf:value 2 ]\n";
    t += "    ] .\n";
    return t;
}

std::string presetsTtl(const std::vector<Program>& programs) {
    std::string t = kPrefixes;
    for (size_t p = 0; p < programs.size(); ++p) {
        t += "<" + presetUri(static_cast<int>(p)) + ">\n    a pset:Preset ;\n";
        t += "    lv2:appliesTo <" + std::string(lv2port::kPluginUri) + "> ;\n";
        t += "    rdfs:label " + quoted(programs[p].name) + " ;\n    lv2:port ";
        for (int i = 0; i < lv2port::kNumControlParams; ++i)
            t += std::string(i ? " , " : "") + "[\n        lv2:symbol \"" + lv2port::symbolOf(i) +
                 "\" ;\n        pset:value " + number(lv2port::portValueOf(i, programs[p].native[i])) +
                 "\n    ]";
        t += " .\n\n";
    }
    return t;
}

std::string uiTtl() {
    std::string t = kPrefixes;
    t += "<" + std::string(lv2port::kUiUri) + ">\n    a ui:X11UI ;\n";
    t += "    lv2:requiredFeature ui:parent ;\n";
    t += "    lv2:optionalFeature ui:resize , ui:idleInterface , ui:touch ;\n";
    t += "    lv2:extensionData ui:idleInterface ;\n";
    t += "    ui:portNotification [\n";
    const char* meters[] = {"peak_l", "peak_r", "reduction_l", "reduction_r", "knee_l", "knee_r", "channels"};
    for (size_t m = 0; m < sizeof meters / sizeof *meters; ++m)
        t += std::string(m ? "    ] , [\n" : "") + "        ui:plugin <" + lv2port::kPluginUri +
             "> ;\n        lv2:symbol \"" + meters[m] + "\" ;\n        ui:protocol ui:floatProtocol\n";
    t += "    ] .\n";
    return t;
}

bool write(const std::string& dir, const char* name, const std::string& text) {
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kiv_lv2_ttl BUNDLE_DIR VST2_SO [--no-ui]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool withUi = !(argc > 3 && std::strcmp(argv[3], "--no-ui") == 0);
    dsp::buildTables();
    std::vector<Program> programs;
    if (!readPrograms(argv[2], &programs)) return 1;
    bool ok = write(dir, "manifest.ttl", manifest(withUi)) && write(dir, "kiv_maximizer.ttl", pluginTtl()) &&
              write(dir, "presets.ttl", presetsTtl(programs));
    if (ok && withUi) ok = write(dir, "kiv_maximizer_ui.ttl", uiTtl());
    return ok ? 0 : 1;
}

// Writes the bundle's Turtle files from the plug-in's description: manifest.ttl, the plug-in's
// ports, the UI and the presets (the description's programs).
//
// usage: kiv_lv2_ttl BUNDLE_DIR [--no-ui]
#include "formats/lv2/ports.h"

#include "dsp/tables.h"
#include "params/description.h"
#include "params/parameter_table.h"
#include "params/units.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using params::kIdentity;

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

std::string presetUri(int p) {
    return std::string(kIdentity.lv2PresetUriBase) + std::to_string(p + 1);
}

std::string manifest(bool withUi) {
    std::string t = kPrefixes;
    t += "<" + std::string(kIdentity.lv2Uri) + ">\n    a lv2:Plugin ;\n    lv2:binary <" +
         lv2port::kDspBinary + "> ;\n";
    if (withUi) t += "    ui:ui <" + std::string(kIdentity.lv2UiUri) + "> ;\n";
    t += "    rdfs:seeAlso <kiv_maximizer.ttl> .\n\n";
    // The editor has one size at a time and asks for it through ui:resize: ui:noUserResize tells
    // hosts to make their window that size, smaller as well as larger (Ardour and jalv's GTK
    // window shrink back only then). It stands here, not in the UI's own file, because hosts ask
    // before they load that file.
    if (withUi)
        t += "<" + std::string(kIdentity.lv2UiUri) + ">\n    a ui:X11UI ;\n    ui:binary <" +
             lv2port::kUiBinary +
             "> ;\n    lv2:optionalFeature ui:noUserResize ;\n    rdfs:seeAlso <kiv_maximizer_ui.ttl> .\n\n";
    for (int p = 0; p < params::kNumPrograms; ++p)
        t += "<" + presetUri(p) + ">\n    a pset:Preset ;\n    lv2:appliesTo <" + kIdentity.lv2Uri +
             "> ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
    return t;
}

// The scale points of a parameter's choices, each value written by valueText.
template <typename ValueText> std::string choicePoints(const params::ParamInfo& p, ValueText valueText) {
    std::string t = "        lv2:scalePoint";
    for (int c = 0; c < p.numChoices; ++c)
        t += std::string(c ? " ,\n            " : " ") + "[ rdfs:label " + quoted(p.choices[c]) +
             " ; rdf:value " + valueText(static_cast<float>(c)) + " ]";
    return t;
}

std::string controlInput(int i) {
    const params::ParamInfo& p = params::info(i);
    const params::UserRange r = params::userRangeOf(i);
    std::string t = "        a lv2:InputPort , lv2:ControlPort ;\n";
    t += "        lv2:index " + std::to_string(lv2port::portOfParam(i)) + " ;\n";
    t += "        lv2:symbol \"" + std::string(p.symbol) + "\" ;\n";
    t += "        lv2:name " + quoted(p.name) + " ;\n";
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
        t += "        lv2:scalePoint [ rdfs:label \"Off\" ; rdf:value " + number(r.minimum) +
             " ] ,\n            [ rdfs:label \"Neutral\" ; rdf:value " +
             number(params::userValueOf(i, params::kNeutralBoost)) + " ] ;\n";
    if (p.choices) t += choicePoints(p, number) + " ;\n";
    return t;
}

std::string meterOutput(uint32_t port, const params::MeterInfo& m) {
    std::string t = "        a lv2:OutputPort , lv2:ControlPort ;\n";
    t += "        lv2:index " + std::to_string(port) + " ;\n";
    t += std::string("        lv2:symbol \"") + m.symbol + "\" ;\n";
    t += "        lv2:name " + quoted(m.name) + " ;\n";
    if (m.kind == params::MeterKind::Channels) {
        // The channels in use, 0 to 2, named as Force Channels names them.
        const params::ParamInfo& force = params::info(params::kForceChannels);
        auto whole = [](float v) { return std::to_string(static_cast<int>(v)); };
        t += "        lv2:portProperty lv2:integer , lv2:enumeration ;\n";
        t += "        lv2:default " + whole(m.defaultValue) + " ;\n        lv2:minimum " + whole(m.minimum) +
             " ;\n        lv2:maximum " + whole(m.maximum) + " ;\n";
        return t + choicePoints(force, whole) + "\n";
    }
    t += "        units:unit units:db ;\n";
    t += "        lv2:default " + number(m.defaultValue) + " ;\n";
    t += "        lv2:minimum " + number(m.minimum) + " ;\n";
    t += "        lv2:maximum " + number(m.maximum) + "\n";
    return t;
}

// The units the ports name, described as the LV2 units ontology describes them. Hosts print a
// value with its unit's units:render (Ardour shows "%" and "Hz" only that way); the ontology is a
// package users may not have installed, so the bundle carries the descriptions itself. Where the
// ontology is installed too, the statements are the same ones, not a second rendering.
struct UnitText {
    const char* name; // in the units: namespace
    const char* label;
    const char* render;
    const char* symbol;
};
constexpr UnitText kUnitTexts[] = {
    {"db", "decibels", "%f dB", "dB"},
    {"pc", "percent", "%f%%", "%"},
    {"hz", "hertz", "%f Hz", "Hz"},
    {"frame", "audio frames", "%f frames", "frames"},
};

std::string unitDescriptions() {
    std::string t;
    for (const UnitText& u : kUnitTexts)
        t += std::string("\nunits:") + u.name + "\n    a units:Unit ;\n    rdfs:label " + quoted(u.label) +
             " ;\n    units:render " + quoted(u.render) + " ;\n    units:symbol " + quoted(u.symbol) + " .\n";
    return t;
}

std::string pluginTtl() {
    std::string t = kPrefixes;
    t += "<" + std::string(kIdentity.lv2Uri) + ">\n";
    t += "    a lv2:Plugin , lv2:LimiterPlugin , doap:Project ;\n";
    t += "    doap:name " + quoted(kIdentity.name) + " ;\n";
    t += "    doap:maintainer [ foaf:name " + quoted(kIdentity.vendor) + " ] ;\n";
    t += "    lv2:minorVersion " + std::to_string(kIdentity.versionMinor) + " ;\n    lv2:microVersion " +
         std::to_string(kIdentity.versionPatch) + " ;\n";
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
    const uint32_t ports = lv2port::numPorts();
    for (uint32_t port = lv2port::kFirstControl; port < ports; ++port) {
        if (port > lv2port::kFirstControl) t += "    ] , [\n";
        const int index = lv2port::paramOfPort(port);
        if (index >= 0) {
            std::string text = controlInput(index);
            text.erase(text.size() - 3); // the last " ;\n"
            t += text + "\n";
        } else if (port == lv2port::kLatency) {
            t += "        a lv2:OutputPort , lv2:ControlPort ;\n";
            t += "        lv2:index " + std::to_string(port) + " ;\n";
            t += "        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n";
            t += "        lv2:designation lv2:latency ;\n";
            t += "        lv2:portProperty lv2:reportsLatency , lv2:integer , pprop:notOnGUI ;\n";
            t += "        units:unit units:frame ;\n";
            t += "        lv2:minimum 0 ;\n        lv2:maximum " + std::to_string(params::kLatencySamples) +
                 "\n";
        } else {
            t += meterOutput(port, params::kMeterTable[port - lv2port::kFirstMeter]);
        }
    }
    t += "    ] .\n";
    return t + unitDescriptions();
}

std::string presetsTtl() {
    std::string t = kPrefixes;
    for (int p = 0; p < params::kNumPrograms; ++p) {
        t += "<" + presetUri(p) + ">\n    a pset:Preset ;\n";
        t += "    lv2:appliesTo <" + std::string(kIdentity.lv2Uri) + "> ;\n";
        t += "    rdfs:label " + quoted(params::programName(p)) + " ;\n    lv2:port ";
        bool first = true;
        for (int i = 0; i < params::kNumDescribed; ++i) {
            if (lv2port::portOfParam(i) == lv2port::kNoPort) continue;
            t += std::string(first ? "" : " , ") + "[\n        lv2:symbol \"" + params::info(i).symbol +
                 "\" ;\n        pset:value " + number(params::userValueOf(i, params::programNative(p, i))) +
                 "\n    ]";
            first = false;
        }
        t += " .\n\n";
    }
    return t;
}

std::string uiTtl() {
    std::string t = kPrefixes;
    t += "<" + std::string(kIdentity.lv2UiUri) + ">\n    a ui:X11UI ;\n";
    t += "    lv2:requiredFeature ui:parent ;\n";
    t += "    lv2:optionalFeature ui:resize , ui:idleInterface , ui:touch ;\n";
    t += "    lv2:extensionData ui:idleInterface ;\n";
    t += "    ui:portNotification [\n";
    for (int m = 0; m < params::kNumMeters; ++m)
        t += std::string(m ? "    ] , [\n" : "") + "        ui:plugin <" + kIdentity.lv2Uri +
             "> ;\n        lv2:symbol \"" + params::kMeterTable[m].symbol +
             "\" ;\n        ui:protocol ui:floatProtocol\n";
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: kiv_lv2_ttl BUNDLE_DIR [--no-ui]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool withUi = !(argc > 2 && std::strcmp(argv[2], "--no-ui") == 0);
    dsp::buildTables();
    bool ok = write(dir, "manifest.ttl", manifest(withUi)) && write(dir, "kiv_maximizer.ttl", pluginTtl()) &&
              write(dir, "presets.ttl", presetsTtl());
    if (ok && withUi) ok = write(dir, "kiv_maximizer_ui.ttl", uiTtl());
    return ok ? 0 : 1;
}

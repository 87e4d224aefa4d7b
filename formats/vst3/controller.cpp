#include "formats/vst3/controller.h"

#include "dsp/tables.h"
#include "formats/vst3/editor_view.h"
#include "formats/vst3/parameters.h"
#include "params/description.h"
#include "params/parameter_table.h"

#include <cmath>
#include <cstring>

namespace vst3 {

namespace {

// UTF-16 to 8 bits for what a user types (anything outside ASCII cannot be part of a value).
void narrow(const char16* in, char* out, int capacity) {
    int i = 0;
    for (; in && in[i] && i < capacity - 1; ++i)
        out[i] = in[i] < 128 ? static_cast<char>(in[i]) : '?';
    out[i] = 0;
}

} // namespace

Controller::Controller() {
    dsp::buildTables();
    normalized_.resize(static_cast<size_t>(hostParamCount()));
    for (int order = 0; order < hostParamCount(); ++order) {
        ParameterInfo info;
        parameterInfo(hostParamAt(order), info);
        normalized_[static_cast<size_t>(order)] = info.defaultNormalizedValue;
    }
    for (int i = 0; i < params::kNumDescribed; ++i)
        native_[i] = params::info(i).defaultValue;
}

Controller::~Controller() {
    terminate();
}

tresult Controller::queryInterface(const char* iid, void** obj) {
    if (!obj) return kInvalidArgument;
    FUnknown* found = nullptr;
    if (kIidFUnknown.is(iid) || kIidPluginBase.is(iid) || kIidEditController.is(iid))
        found = static_cast<IEditController*>(this);
    else if (kIidConnectionPoint.is(iid))
        found = static_cast<IConnectionPoint*>(this);
    return handOut(found, obj);
}

tresult Controller::initialize(FUnknown*) {
    if (initialized_) return kResultFalse;
    initialized_ = true;
    return kResultOk;
}

tresult Controller::terminate() {
    if (handler_) {
        handler_->release();
        handler_ = nullptr;
    }
    dropPeer();
    initialized_ = false;
    return kResultOk;
}

void Controller::setNative(int index, float native) {
    native_[index] = native;
    const int order = orderOf(static_cast<ParamID>(index));
    if (order >= 0) normalized_[static_cast<size_t>(order)] = normalizedOfNative(index, native);
}

tresult Controller::setComponentState(IBStream* state) {
    float native[params::kNumDescribed];
    for (int i = 0; i < params::kNumDescribed; ++i)
        native[i] = native_[i].load();
    bool bypass = false;
    if (!readState(state, native, &bypass)) return kResultFalse;
    for (int i = 0; i < params::kNumDescribed; ++i)
        if (params::isHostParameter(i)) setNative(i, native[i]);
    normalized_[static_cast<size_t>(orderOf(kBypassId))] = bypass ? 1.0 : 0.0;
    return kResultOk;
}

tresult Controller::setState(IBStream*) {
    return kResultOk; // nothing of the controller's own is saved
}

tresult Controller::getState(IBStream*) {
    return kResultOk;
}

int32_t Controller::getParameterCount() {
    return hostParamCount();
}

tresult Controller::getParameterInfo(int32_t index, ParameterInfo& info) {
    if (index < 0 || index >= hostParamCount()) return kInvalidArgument;
    parameterInfo(hostParamAt(index), info);
    return kResultOk;
}

tresult Controller::getParamStringByValue(ParamID id, ParamValue normalized, char16* string) {
    HostParam p;
    if (!string || !findHostParam(id, &p)) return kInvalidArgument;
    char text[128];
    textOf(p, normalized, text, sizeof text);
    copyText16(string, text, 128);
    return kResultOk;
}

tresult Controller::getParamValueByString(ParamID id, char16* string, ParamValue& normalized) {
    HostParam p;
    if (!string || !findHostParam(id, &p)) return kInvalidArgument;
    char text[128];
    narrow(string, text, sizeof text);
    double value = 0.0;
    if (!valueOfText(p, text, &value)) return kResultFalse;
    normalized = value;
    return kResultOk;
}

ParamValue Controller::normalizedParamToPlain(ParamID id, ParamValue normalized) {
    HostParam p;
    return findHostParam(id, &p) ? plainOf(p, normalized) : 0.0;
}

ParamValue Controller::plainParamToNormalized(ParamID id, ParamValue plain) {
    HostParam p;
    return findHostParam(id, &p) ? normalizedOfPlain(p, plain) : 0.0;
}

ParamValue Controller::getParamNormalized(ParamID id) {
    const int order = orderOf(id);
    return order >= 0 ? normalized_[static_cast<size_t>(order)] : 0.0;
}

tresult Controller::setParamNormalized(ParamID id, ParamValue value) {
    HostParam p;
    const int order = orderOf(id);
    if (order < 0 || !findHostParam(id, &p) || std::isnan(value)) return kInvalidArgument;
    value = value < 0.0 ? 0.0 : value > 1.0 ? 1.0 : value;
    normalized_[static_cast<size_t>(order)] = value;
    if (p.kind == HostParam::Plugin)
        native_[p.index] = nativeOfNormalized(p.index, value);
    else if (p.kind == HostParam::Meter)
        meterArrived(p.index, static_cast<float>(plainOf(p, value)));
    return kResultOk;
}

void Controller::meterArrived(int meter, float value) {
    const int mode = params::receiveMeter(meter, value, meters_);
    // With Auto Select Channels on, Force Channels shows what the audio path found.
    if (mode >= 0 && std::trunc(native_[params::kAutoSelectChannels].load()) == 1.0f)
        setNative(params::kForceChannels, static_cast<float>(mode));
}

tresult Controller::setComponentHandler(IComponentHandler* handler) {
    if (handler == handler_) return kResultOk;
    if (handler) handler->addRef();
    if (handler_) handler_->release();
    handler_ = handler;
    return kResultOk;
}

IPlugView* Controller::createView(const char* name) {
    if (!name || std::strcmp(name, "editor") != 0) return nullptr;
    EditorView* view = EditorView::create(*this);
    if (!view) return nullptr;
    if (!view_) view_ = view;
    return view;
}

void Controller::viewClosed(EditorView* view) {
    if (view_ == view) view_ = nullptr;
}

void Controller::beginFromEditor(int index) {
    if (handler_ && orderOf(static_cast<ParamID>(index)) >= 0)
        handler_->beginEdit(static_cast<ParamID>(index));
}

void Controller::editFromEditor(int index, float native) {
    setNative(index, native);
    const int order = orderOf(static_cast<ParamID>(index));
    if (handler_ && order >= 0)
        handler_->performEdit(static_cast<ParamID>(index), normalized_[static_cast<size_t>(order)]);
}

void Controller::endFromEditor(int index) {
    if (handler_ && orderOf(static_cast<ParamID>(index)) >= 0) handler_->endEdit(static_cast<ParamID>(index));
}

} // namespace vst3

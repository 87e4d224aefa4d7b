// The edit controller: the parameters as hosts see them (formats/vst3/parameters.h), kept in step
// with the processor through the component state and the host's setParamNormalized, and the editor
// view. It talks to the processor through the host only: no messages.
#pragma once

#include "dsp/relaxed.h"
#include "dsp/state.h"
#include "formats/vst3/abi.h"
#include "formats/vst3/object.h"
#include "params/parameter_table.h"

#include <vector>

namespace vst3 {

class EditorView;

class Controller final : public Counted<Controller, IEditController, PeerPoint> {
  public:
    Controller();
    ~Controller();

    // FUnknown (addRef, release: Counted)
    tresult KIV_V3CALL queryInterface(const char* iid, void** obj) override;
    // IPluginBase
    tresult KIV_V3CALL initialize(FUnknown* context) override;
    tresult KIV_V3CALL terminate() override;
    // IEditController
    tresult KIV_V3CALL setComponentState(IBStream* state) override;
    tresult KIV_V3CALL setState(IBStream* state) override;
    tresult KIV_V3CALL getState(IBStream* state) override;
    int32_t KIV_V3CALL getParameterCount() override;
    tresult KIV_V3CALL getParameterInfo(int32_t index, ParameterInfo& info) override;
    tresult KIV_V3CALL getParamStringByValue(ParamID id, ParamValue normalized, char16* string) override;
    tresult KIV_V3CALL getParamValueByString(ParamID id, char16* string, ParamValue& normalized) override;
    ParamValue KIV_V3CALL normalizedParamToPlain(ParamID id, ParamValue normalized) override;
    ParamValue KIV_V3CALL plainParamToNormalized(ParamID id, ParamValue plain) override;
    ParamValue KIV_V3CALL getParamNormalized(ParamID id) override;
    tresult KIV_V3CALL setParamNormalized(ParamID id, ParamValue value) override;
    tresult KIV_V3CALL setComponentHandler(IComponentHandler* handler) override;
    IPlugView* KIV_V3CALL createView(const char* name) override;
    // IConnectionPoint: PeerPoint

    // For the editor view, on the host's UI thread (native() on any thread).
    float native(int index) const { return native_[index].load(); }
    void showNative(int index, float native) { native_[index] = native; }
    // A value the editor set: kept here and reported to the host as an edit.
    void beginFromEditor(int index);
    void editFromEditor(int index, float native);
    void endFromEditor(int index);
    dsp::Meters& meters() { return meters_; }
    void viewClosed(EditorView* view);

  private:
    void setNative(int index, float native);
    void meterArrived(int meter, float value);

    bool initialized_ = false;
    IComponentHandler* handler_ = nullptr;
    EditorView* view_ = nullptr;
    std::vector<double> normalized_; // by host parameter order
    dsp::RelaxedFloat native_[params::kNumDescribed];
    dsp::Meters meters_;
};

} // namespace vst3

// The editor as an LV2 X11 UI. It talks to the plug-in through ports only: the control inputs
// arrive as port events and become the native values the editor reads; the editor's gestures go
// back as port writes (and touch, where the host offers it) at the host's idle call, on the host's
// thread; the meter outputs keep a Meters of the UI's own filled, which the editor lets fall.
// EQ Display lives here: it opens and closes the EQ panel and sizes the window through ui:resize.
#include "formats/lv2/ports.h"

#include "dsp/tables.h"
#include "editor/MaximizerEditor.h"
#include "editor/editor_host.h"
#include "formats/shared/edit_queue.h"
#include "params/parameter_table.h"
#include "params/units.h"

#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <new>

namespace {

void* moduleBase() {
    Dl_info info;
    return dladdr(reinterpret_cast<void*>(&moduleBase), &info) != 0 ? info.dli_fbase : nullptr;
}

class Lv2Editor final : public editor::EditorHost {
  public:
    Lv2Editor(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Resize* resize,
              const LV2UI_Touch* touch)
        : write_(write), controller_(controller), resize_(resize), touch_(touch), editor(*this) {
        dsp::buildTables();
        for (int i = 0; i < params::kNumDescribed; ++i)
            native_[i] = params::info(i).defaultValue;
        editor.applyDefaults();
    }
    ~Lv2Editor() { editor.close(); }

    float parameter(int index) const override {
        return index >= 0 && index < params::kNumParams ? native_[index].load() : 0.0f;
    }
    void beginEdit(int index) override { edits_.push({formats::EditEvent::kBegin, index, 0.0f}); }
    void editParameter(int index, float native) override {
        if (index < 0 || index >= params::kNumParams) return;
        native_[index] = native;
        if (lv2port::portOfParam(index) != lv2port::kNoPort)
            edits_.push({formats::EditEvent::kValue, index, native});
    }
    void endEdit(int index) override { edits_.push({formats::EditEvent::kEnd, index, 0.0f}); }
    // The next block reports the channels it finds through the channels port anyway.
    void channelSelectionChanged() override {}
    dsp::Meters& editorMeters() override { return meters_; }
    bool requestSize(int width, int height) override {
        return resize_ && resize_->ui_resize(resize_->handle, width, height) == 0;
    }
    void* module() const override { return moduleBase(); }

    // A port's new value, from the host.
    void portEvent(uint32_t port, float value);
    // The host's idle call: the editor's gestures go out as port writes, then the editor's own idle.
    void idle();

  private:
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    const LV2UI_Resize* resize_;
    const LV2UI_Touch* touch_;
    // Every parameter's port value as the host reports it; the editor reads and writes the first
    // seventeen, the ones it draws.
    dsp::RelaxedFloat native_[params::kNumDescribed];
    dsp::Meters meters_;
    formats::EditQueue edits_;

  public:
    editor::MaximizerEditor editor;
};

void Lv2Editor::portEvent(uint32_t port, float value) {
    const int index = lv2port::paramOfPort(port);
    if (index >= 0) {
        native_[index] = params::nativeOfUserValue(index, value);
        return;
    }
    if (port < lv2port::kFirstMeter || port >= lv2port::kFirstMeter + params::kNumMeters) return;
    const int mode = params::receiveMeter(static_cast<int>(port - lv2port::kFirstMeter), value, meters_);
    // With Auto Select Channels on, Force Channels shows what the audio path found.
    if (mode >= 0 && std::trunc(native_[params::kAutoSelectChannels].load()) == 1.0f)
        native_[params::kForceChannels] = static_cast<float>(mode);
}

void Lv2Editor::idle() {
    formats::EditEvent e;
    while (edits_.pop(&e)) {
        const uint32_t port = lv2port::portOfParam(e.index);
        if (port == lv2port::kNoPort) continue;
        switch (e.kind) {
        case formats::EditEvent::kBegin:
            if (touch_) touch_->touch(touch_->handle, port, true);
            break;
        case formats::EditEvent::kValue: {
            const float value = params::userValueOf(e.index, e.value);
            write_(controller_, port, sizeof value, 0, &value);
            break;
        }
        case formats::EditEvent::kEnd:
            if (touch_) touch_->touch(touch_->handle, port, false);
            break;
        }
    }
    editor.idle();
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    if (std::strcmp(pluginUri, params::kIdentity.lv2Uri) != 0) return nullptr;
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (std::strcmp(features[i]->URI, LV2_UI__parent) == 0) parent = features[i]->data;
        if (std::strcmp(features[i]->URI, LV2_UI__resize) == 0)
            resize = static_cast<const LV2UI_Resize*>(features[i]->data);
        if (std::strcmp(features[i]->URI, LV2_UI__touch) == 0)
            touch = static_cast<const LV2UI_Touch*>(features[i]->data);
    }
    if (!parent) return nullptr;
    auto* ui = new (std::nothrow) Lv2Editor(write, controller, resize, touch);
    if (!ui) return nullptr;
    if (!ui->editor.open(parent)) {
        delete ui;
        return nullptr;
    }
    // An X11 UI hands its window to the host as the widget pointer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    *widget = reinterpret_cast<LV2UI_Widget>(platform::services().nativeHandle(ui->editor.window));
    if (resize) resize->ui_resize(resize->handle, ui->editor.width(), ui->editor.height());
    return ui;
}

void cleanup(LV2UI_Handle handle) {
    delete static_cast<Lv2Editor*>(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (format != 0 || size != sizeof(float) || !buffer) return;
    static_cast<Lv2Editor*>(handle)->portEvent(port, *static_cast<const float*>(buffer));
}

int idle(LV2UI_Handle handle) {
    static_cast<Lv2Editor*>(handle)->idle();
    return 0;
}

const LV2UI_Idle_Interface kIdle = {idle};

const void* extensionData(const char* uri) {
    return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr;
}

const LV2UI_Descriptor kDescriptor = {params::kIdentity.lv2UiUri, instantiate, cleanup, portEvent,
                                      extensionData};

} // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}

#include "formats/vst2/MaximizerEdit.h"

#include "dsp/alloc.h"
#include "params/description.h"

namespace vst2plugin {

std::atomic<void*> moduleHandle{nullptr};

namespace {

// The VST 2 editor requests, handed to the editor; idle also delivers the editor's gestures to the
// host, on the thread the host calls idle on.
class EditorRequests : public vst2::AEffEditor {
  public:
    EditorRequests(Maximizer* plugin, editor::EditorHost& host)
        : AEffEditor(plugin), plugin_(plugin), editor(host) {}

    bool getRect(vst2::ERect** rect) override {
        rect_ = {0, 0, static_cast<int16_t>(editor.height()), static_cast<int16_t>(editor.width())};
        if (rect) *rect = &rect_;
        return true;
    }
    bool open(void* parent) override { return editor.open(parent); }
    void close() override { editor.close(); }
    void idle() override {
        plugin_->deliverEdits();
        editor.idle();
    }

    Maximizer* plugin_;
    editor::MaximizerEditor editor;
    vst2::ERect rect_ = {0, 0, 0, 0};
};

} // namespace

MaximizerEdit::MaximizerEdit(vst2::HostCallback audioMaster) : Maximizer(audioMaster) {
    setUniqueID(params::kIdentity.vst2UniqueId);
    auto* requests = dsp::tryNew<EditorRequests>(this, static_cast<editor::EditorHost&>(*this));
    if (!requests) {
        constructionFailed_ = true;
        return;
    }
    setEditor(requests);
    maximizerEditor_ = &requests->editor;
    storeDefaults();
    maximizerEditor_->applyDefaults();
}

MaximizerEdit::~MaximizerEdit() {
    // The editor's window must not outlive the state it shows.
    vst2::AEffEditor* requests = getEditor();
    setEditor(nullptr);
    delete requests;
}

bool MaximizerEdit::requestSize(int width, int height) {
    return callHost(vst2::audioMasterSizeWindow, width, height) != 0;
}

void* MaximizerEdit::module() const {
    return moduleHandle.load(std::memory_order_relaxed);
}

vst2::AEffect* createEffectInstance(vst2::HostCallback host) {
    if (!host) return nullptr;
    if (host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    MaximizerEdit* effect = dsp::tryNew<MaximizerEdit>(host);
    if (!effect) return nullptr;
    if (effect->constructionFailed()) {
        delete effect;
        return nullptr;
    }
    return effect->getAeffect();
}

} // namespace vst2plugin

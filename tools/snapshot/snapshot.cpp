#include "tools/snapshot/snapshot.h"

#include "editor/MaximizerEditor.h"
#include "editor/platform/headless.h"
#include "formats/vst2/MaximizerEdit.h"

#include <cairo.h>

namespace editor {

namespace {

void fail(std::string* error, const std::string& message) {
    if (error) *error = message;
}

} // namespace

bool writePng(const platform::SoftBitmap& image, const char* path, std::string* error) {
    if (image.width <= 0 || image.height <= 0) {
        fail(error, "empty image");
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < image.width; ++x)
            row[x] = image.at(x, y) & 0x00FFFFFFu;
    }
    cairo_surface_mark_dirty(surface);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        fail(error, std::string("cannot write ") + path + ": " + cairo_status_to_string(status));
        return false;
    }
    return true;
}

bool readPng(const char* path, platform::SoftBitmap* image, std::string* error) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        fail(error, std::string("cannot read ") + path + ": " +
                        cairo_status_to_string(cairo_surface_status(surface)));
        cairo_surface_destroy(surface);
        return false;
    }
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    platform::SoftBitmap out(width, height);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < width; ++x)
            out.at(x, y) = row[x] & 0x00FFFFFFu;
    }
    cairo_surface_destroy(surface);
    *image = std::move(out);
    return true;
}

bool renderEditorImage(vst2::AEffect* effect, bool eqShown, const std::vector<float>& meters,
                       platform::SoftBitmap* image, std::string* error, const platform::SoftBitmap* skin) {
    auto* base = effect && effect->magic == vst2::kEffectMagic
                     ? static_cast<vst2::AudioEffect*>(effect->object)
                     : nullptr;
    auto* plugin = dynamic_cast<vst2plugin::MaximizerEdit*>(base);
    if (!plugin || !plugin->maximizerEditor()) {
        fail(error, "not a Kiv Maximizer instance");
        return false;
    }
    editor::MaximizerEditor* ed = plugin->maximizerEditor();
    if (ed->isOpen.load() == 1) {
        fail(error, "the editor is open");
        return false;
    }

    platform::HeadlessServices headless;
    if (skin) headless.setSkin(*skin);
    platform::Services* previous = &platform::services();
    platform::setServices(&headless);

    plugin->setParameter(params::kEqDisplay, eqShown ? 1.0f : 0.0f);
    dsp::Meters& m = plugin->meters();
    dsp::RelaxedFloat* targets[6] = {&m.meterPeakL, &m.meterPeakR, &m.meterGainL,
                                     &m.meterGainR, &m.kneeGainL,  &m.kneeGainR};
    for (size_t i = 0; i < meters.size() && i < 6; ++i)
        *targets[i] = meters[i];

    const platform::Window host =
        headless.createHostWindow("SnapshotHost", {0, 0, kEditorWidth, editorHeights[eqShown ? 1 : 0]});
    ed->open(host);
    const platform::Window window = ed->window;
    // One frame shows the state as it is; later frames would let the meters fall.
    headless.send(window, platform::kMsgPaint);
    const platform::SoftBitmap* pixels = headless.pixels(window);
    if (pixels) *image = *pixels;
    ed->close();
    platform::setServices(previous == &platform::builtInServices() ? nullptr : previous);
    if (!pixels) {
        fail(error, "no window");
        return false;
    }
    return true;
}

bool renderEditorSnapshot(vst2::AEffect* effect, bool eqShown, const std::vector<float>& meters,
                          const char* pngPath, std::string* error) {
    platform::SoftBitmap image;
    if (!renderEditorImage(effect, eqShown, meters, &image, error, nullptr)) return false;
    return writePng(image, pngPath, error);
}

} // namespace editor

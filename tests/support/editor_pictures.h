// What the headless backend draws for the VST 2 editor, which the tests of the other formats' editors
// on a real X server compare their windows with: the defaults, Stereo Link off, the EQ open.
#pragma once

#include "formats/vst2/Maximizer.h"
#include "params/parameter_table.h"
#include "tools/snapshot/snapshot.h"

#include <string>

namespace kivtest {

struct EditorPictures {
    platform::SoftBitmap defaults, unlinked, eqOpen;
};

// False with a message in *error when an instance or a picture could not be had.
inline bool renderEditorPictures(EditorPictures* pictures, std::string* error) {
    struct Quiet {
        static intptr_t KIV_VSTCALL host(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
            return opcode == vst2::audioMasterVersion ? 2400 : 0;
        }
    };
    vst2::AEffect* reference = vst2plugin::createEffectInstance(Quiet::host);
    if (!reference) {
        *error = "no VST 2 instance";
        return false;
    }
    bool ok = editor::renderEditorImage(reference, false, {}, &pictures->defaults, error) &&
              editor::renderEditorImage(reference, true, {}, &pictures->eqOpen, error);
    if (ok) {
        reference->setParameter(reference, params::kStereoLink, 0.0f);
        ok = editor::renderEditorImage(reference, false, {}, &pictures->unlinked, error);
    }
    reference->dispatcher(reference, vst2::effClose, 0, 0, nullptr, 0.0f);
    return ok;
}

} // namespace kivtest

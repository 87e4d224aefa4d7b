// What the editor needs of the plug-in build that shows it: parameter values in native units, the
// gestures that change them, the meters, and the host's frame.
#pragma once

#include "dsp/state.h"

namespace editor {

class EditorHost {
  public:
    // A parameter in its native unit.
    virtual float parameter(int index) const = 0;
    // A gesture on one parameter: begin, any number of values, end. Called on the editor's thread.
    virtual void beginEdit(int index) = 0;
    virtual void editParameter(int index, float native) = 0;
    virtual void endEdit(int index) = 0;
    // Automatic channel selection was switched on: the next block reports what it finds.
    virtual void channelSelectionChanged() = 0;
    // The meters the editor shows and lets fall.
    virtual dsp::Meters& editorMeters() = 0;
    // Asks the host to size its frame around the editor; true when it did. Called on the host's
    // user-interface thread only.
    virtual bool requestSize(int width, int height) = 0;
    // The library's module handle (the window class and the skin are registered with it).
    virtual void* module() const = 0;

  protected:
    ~EditorHost() = default;
};

} // namespace editor

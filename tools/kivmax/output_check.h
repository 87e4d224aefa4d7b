// Every file a command will write, checked before anything is rendered: none of them is one of
// the inputs (by name, symbolic link or hard link), none is named twice, none is a folder, each
// can be created in its folder (when probeFolders: a file is created there and removed), and with
// --no-overwrite none exists yet; an existing one must be writable by the user (a write-protected
// file is kept).
#pragma once

#include "render.h"

#include <string>
#include <vector>

namespace kivmax {

bool checkOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                  const std::vector<std::string>& others, bool noOverwrite, bool probeFolders,
                  std::string* error, Failure* failure);

// A new, empty file of our own beside path (mkstemp), for writing before a rename; "" on failure
// with errno set. It gets the permissions any new file would get.
std::string temporaryBeside(const std::string& path);
// The same, open: its descriptor (or -1 with errno set) and its name in *name. The name is short
// (".kivmax-" and six characters), so it fits wherever the final name fits.
int createTemporaryBeside(const std::string& path, std::string* name);

// Creates DIR and its parents when missing; false when it is not a folder at the end.
// Makes a folder and every folder above it that is missing; false with a message when one cannot be
// made or the path is no folder.
// The folders it made are added to *made, the outermost first.
bool makeFolder(const std::string& dir, std::string* error, std::vector<std::string>* made = nullptr);
bool makeOutputFolder(const std::string& dir, std::string* error, std::vector<std::string>* made = nullptr);

// Whether two names are one file: the same device and inode once both exist, else the same path
// through the real path of its folder.
bool sameFile(const std::string& a, const std::string& b);

} // namespace kivmax

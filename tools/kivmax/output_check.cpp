#include "output_check.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivmax {

namespace {

// "a/x.wav" gives "a", "/x.wav" gives "/", and a bare "x.wav" gives ".", so a file name can always
// be appended after a slash.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The same file: the same device and inode (through any link), once both exist.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A path made absolute through its folder's real path, for names of files that do not exist yet.
std::string canonical(const std::string& path) {
    // Only the folder is resolved, because realpath() fails for a file that does not exist.
    // "x.wav" and "./x.wav" thus become the same text. If the folder is missing too, the path is
    // compared as it was typed.
    char* real = realpath(folderOf(path).c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    const size_t slash = path.find_last_of('/');
    return out + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
}

} // namespace

bool sameFile(const std::string& a, const std::string& b) {
    struct stat as, bs;
    if (stat(a.c_str(), &as) == 0 && stat(b.c_str(), &bs) == 0) return sameFile(as, bs);
    return canonical(a) == canonical(b);
}

int createTemporaryBeside(const std::string& path, std::string* name) {
    const std::string pattern = folderOf(path) + "/.kivmax-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // The file gets the permissions any new file would get, not mkstemp's private ones.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    *name = buffer.data();
    return fd;
}

std::string temporaryBeside(const std::string& path) {
    std::string name;
    const int fd = createTemporaryBeside(path, &name);
    if (fd < 0) return "";
    close(fd);
    return name;
}

bool makeFolder(const std::string& dir, std::string* error, std::vector<std::string>* made) {
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0777) == 0) {
            if (made) made->push_back(partial);
        } else if (errno != EEXIST) {
            *error = "cannot create " + partial + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = dir + " is not a folder";
        return false;
    }
    return true;
}

bool makeOutputFolder(const std::string& dir, std::string* error, std::vector<std::string>* made) {
    if (makeFolder(dir, error, made)) return true;
    if (error->find(" is not a folder") != std::string::npos) *error = "--out-dir " + *error;
    return false;
}

bool checkOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                  const std::vector<std::string>& others, bool noOverwrite, bool probeFolders,
                  std::string* error, Failure* failure) {
    std::vector<std::string> all = outputs;
    all.insert(all.end(), others.begin(), others.end());
    std::vector<std::string> seen;
    for (const std::string& out : all) {
        const std::string name = canonical(out);
        struct stat os;
        const bool exists = stat(out.c_str(), &os) == 0;
        for (const std::string& in : inputs) {
            struct stat is;
            if ((exists && stat(in.c_str(), &is) == 0 && sameFile(is, os)) || canonical(in) == name) {
                *failure = Failure::Usage;
                *error = out;
                *error += " is the input " + in + "; refused, nothing was written";
                return false;
            }
        }
        for (const std::string& earlier : seen) {
            struct stat es;
            if (earlier == name || (exists && stat(earlier.c_str(), &es) == 0 && sameFile(es, os))) {
                *failure = Failure::Usage;
                *error = out + " would be written twice; refused, nothing was written";
                return false;
            }
        }
        seen.push_back(name);
        *failure = Failure::File;
        if (exists && S_ISDIR(os.st_mode)) {
            *error = "cannot write " + out + ": it is a folder";
            return false;
        }
        if (exists && noOverwrite) {
            *error = out + " exists; kept (--no-overwrite)";
            return false;
        }
        if (!probeFolders) continue;
        // The folder must take a new file: one is created there and removed.
        const std::string probe = folderOf(out) + "/.kivmax-check-XXXXXX";
        std::vector<char> buffer(probe.begin(), probe.end());
        buffer.push_back('\0');
        const int fd = mkstemp(buffer.data());
        if (fd < 0) {
            *error = "cannot write " + out + ": " + std::strerror(errno);
            return false;
        }
        close(fd);
        unlink(buffer.data());
        // A file its owner protected is left alone, as cp leaves it without -f (renaming over it
        // would replace it all the same).
        if (exists && access(out.c_str(), W_OK) != 0) {
            *error =
                "cannot write " + out + ": " +
                (errno == EACCES ? std::string("it is write-protected; kept (make it writable to replace it)")
                                 : std::strerror(errno));
            return false;
        }
    }
    *failure = Failure::None;
    return true;
}

} // namespace kivmax

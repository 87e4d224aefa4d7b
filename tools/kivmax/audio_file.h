// Audio files through libsndfile: the input, and an output written under a temporary name that
// becomes OUT only once everything is in it.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kivmax {

// The extension of a file name in lower case, without the dot; empty for none.
std::string extensionOf(const std::string& path);

// Opens a file for reading without waiting on it: a folder, a named pipe, a device or a socket is
// refused (none of them can block kivmax). The descriptor, or -1 with a message naming the file and
// the cause.
int openRegularFile(const std::string& path, std::string* error);

// libsndfile on a descriptor, which is libsndfile's from then on: sf_close closes it, and so does a
// failed open (libsndfile closes it then whatever it is told). Opens are taken one at a time:
// libsndfile tells why one failed through a value shared by the process, which another thread's
// open would overwrite. *why is that reason, as a user reads it.
SNDFILE* openSndfile(int fd, int mode, SF_INFO* info, std::string* why);

class InputFile {
  public:
    ~InputFile();
    bool open(const std::string& path, std::string* error);
    // Interleaved frames; answers how many were read (0 at the end). Samples that are not finite
    // come back as 0 and are counted.
    int64_t read(float* interleaved, int64_t frames);
    int64_t nonFinite() const { return nonFinite_; }
    // The header announces more audio than the file holds (libsndfile reads what is there).
    bool truncated() const { return truncated_; }
    // Once read to its end: why the audio stopped before the end the file announces (fewer frames
    // than its header gives, or the decoder's own error), or empty when it is whole.
    const std::string& damage() const { return damage_; }
    // The decoder's words for it, when it gave any ("flac decoder lost sync").
    const std::string& decoderReason() const { return decoderReason_; }
    int64_t framesRead() const { return framesRead_; }
    const SF_INFO& info() const { return info_; }
    int channels() const { return info_.channels; }
    int sampleRate() const { return info_.samplerate; }

  private:
    void noteEnd();

    SNDFILE* file_ = nullptr;
    SF_INFO info_ = {};
    int64_t nonFinite_ = 0;
    int64_t framesRead_ = 0;
    bool truncated_ = false;
    bool ended_ = false;
    size_t logAtOpen_ = 0;
    std::string path_;
    std::string damage_, decoderReason_;
};

enum class SampleFormat { Pcm16, Pcm24, Float, Vorbis };

// libsndfile's format for OUT: its type from the extension, its samples from the option
// ("pcm16", "pcm24", "float" or empty to follow IN's format). False with a message on error.
bool chooseOutputFormat(const std::string& outPath, int inputFormat, const std::string& option, int* sfFormat,
                        SampleFormat* sample, std::string* error);
const char* sampleFormatName(SampleFormat f);

// The most audio data a WAV, AIFF or AU file can describe (their sizes are 32-bit), less room for
// the header.
constexpr uint64_t kSmallFileLimit = 0xFFFFFFFFull - 65536;

// OUT's format for IN's length, decided before anything is rendered: a WAV whose data would pass
// kSmallFileLimit becomes RF64 (a WAV with 64-bit sizes; *note says so), an AIFF or AU is refused
// (false with a message naming the alternatives). frames <= 0 or SF_COUNT_MAX: unknown, and then
// OutputFile stops a write that would pass the limit.
bool formatForLength(const std::string& outPath, int* sfFormat, int64_t frames, int channels,
                     std::string* note, std::string* error);

// Triangular dither of one step peak to peak on each side, from a fixed seed: the same render gives
// the same file.
class TpdfDither {
  public:
    explicit TpdfDither(uint64_t seed = 0x4b49564d41584449ull) : state_(seed) {}
    // The sum of two uniform values in (-0.5, 0.5), in steps.
    double next();

  private:
    uint64_t state_;
};

class OutputFile {
  public:
    ~OutputFile();
    // Creates the temporary file beside path (a short name of its own, so that any legal OUT name
    // can be written).
    bool open(const std::string& path, int sfFormat, SampleFormat sample, int channels, int sampleRate,
              bool dither, std::string* error);
    // Quantises (and dithers) integer formats in place, so the caller sees exactly what the file
    // holds, then writes.
    bool write(float* interleaved, int64_t frames, std::string* error);
    // Closes and renames to the final path.
    bool commit(std::string* error);
    // Closes and removes the temporary file; nothing is left behind.
    void abandon();

  private:
    std::string writeError(const char* libraryReason) const;

    SNDFILE* file_ = nullptr;
    const char* smallType_ = nullptr; // "WAV", "AIFF", "AU": a type whose sizes are 32-bit
    uint64_t dataBytes_ = 0, bytesPerFrame_ = 0;
    std::string finalPath_;
    std::string tempPath_;
    SampleFormat sample_ = SampleFormat::Float;
    int channels_ = 0;
    bool dither_ = true;
    TpdfDither ditherSource_;
    std::vector<int32_t> ints_;
};

} // namespace kivmax

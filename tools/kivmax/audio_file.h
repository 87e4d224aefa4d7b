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
    const SF_INFO& info() const { return info_; }
    int channels() const { return info_.channels; }
    int sampleRate() const { return info_.samplerate; }

  private:
    SNDFILE* file_ = nullptr;
    SF_INFO info_ = {};
    int64_t nonFinite_ = 0;
    bool truncated_ = false;
};

enum class SampleFormat { Pcm16, Pcm24, Float, Vorbis };

// libsndfile's format for OUT: its type from the extension, its samples from the option
// ("pcm16", "pcm24", "float" or empty to follow IN's format). False with a message on error.
bool chooseOutputFormat(const std::string& outPath, int inputFormat, const std::string& option, int* sfFormat,
                        SampleFormat* sample, std::string* error);
const char* sampleFormatName(SampleFormat f);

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
    // Creates the temporary file beside path.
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
    SNDFILE* file_ = nullptr;
    std::string finalPath_;
    std::string tempPath_;
    SampleFormat sample_ = SampleFormat::Float;
    int channels_ = 0;
    bool dither_ = true;
    TpdfDither ditherSource_;
    std::vector<int32_t> ints_;
};

} // namespace kivmax

/*
 * Reads sound files through libsndfile as float frames, and writes them through a hidden temporary
 * file that is renamed at the end. InputFile refuses unsupported channel counts and sample rates
 * when it opens, then cleans the samples as it reads. chooseOutputFormat turns the output name,
 * the option and the source format into the format pair that OutputFile::open takes. After open
 * come the write calls and then commit; if commit fails or is not reached, abandon, which the
 * destructor also calls, removes the temporary file.
 */
#include "audio_file.h"

#include "host.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kivmax {

// The extension starts after the last dot, but a dot before the last slash belongs to a directory:
// "mixes.v2/take" gives an empty string, while "take.1.WAV" gives "wav".
std::string extensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

InputFile::~InputFile() {
    if (file_) sf_close(file_);
}

bool InputFile::open(const std::string& path, std::string* error) {
    info_ = {};
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (!file_) {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    // A file refused here or by the rate check stays open in file_ until the destructor closes it.
    if (info_.channels < 1 || info_.channels > 2) {
        *error = path + " has " + std::to_string(info_.channels) +
                 " channels; kivmax masters mono and stereo files";
        return false;
    }
    if (info_.samplerate < 8000 || info_.samplerate > 384000) {
        *error =
            path + ": sample rate " + std::to_string(info_.samplerate) + " Hz is outside 8000 to 384000 Hz";
        return false;
    }
    // libsndfile reads a chunk that runs past the end of the file as far as it goes, and notes
    // the size the header gave it in its log: "data : 176400 (should be 88200)".
    char log[4096] = {};
    // The buffer starts zeroed, so an empty log leaves an empty string and the loop below does
    // nothing.
    sf_command(file_, SFC_GET_LOG_INFO, log, sizeof log);
    for (const char* line = log; *line;) {
        const char* end = std::strchr(line, '\n');
        const std::string text(line, end ? end : line + std::strlen(line));
        const std::string key = trim(text);
        // The chunk name must begin the trimmed line, so the same note about another chunk does
        // not count. The samples sit in "data" in WAV files and in "SSND" in AIFF files.
        if ((key.rfind("data", 0) == 0 || key.rfind("SSND", 0) == 0) &&
            text.find("should be") != std::string::npos)
            truncated_ = true;
        if (!end) break;
        line = end + 1;
    }
    return true;
}

// The buffer must hold frames times channels floats. Only the samples really read are checked: 512
// stereo frames make 1024 samples, and after a short read the rest of the buffer is left alone.
int64_t InputFile::read(float* interleaved, int64_t frames) {
    const int64_t got = sf_readf_float(file_, interleaved, frames);
    for (int64_t i = 0; i < got * info_.channels; ++i) {
        if (!std::isfinite(interleaved[i])) {
            interleaved[i] = 0.0f;
            ++nonFinite_;
        }
    }
    return got;
}

const char* sampleFormatName(SampleFormat f) {
    switch (f) {
    case SampleFormat::Pcm16:
        return "PCM 16-bit";
    case SampleFormat::Pcm24:
        return "PCM 24-bit";
    case SampleFormat::Float:
        return "32-bit float";
    case SampleFormat::Vorbis:
        return "Ogg Vorbis";
    }
    return "";
}

// The extension picks the container first, then the option or the source picks the sample type.
// The two results must go to OutputFile::open together, since one tells libsndfile what to write
// and the other tells write whether to quantise.
bool chooseOutputFormat(const std::string& outPath, int inputFormat, const std::string& option, int* sfFormat,
                        SampleFormat* sample, std::string* error) {
    const std::string ext = extensionOf(outPath);
    int major = 0;
    if (ext == "wav" || ext == "wave")
        major = SF_FORMAT_WAV;
    else if (ext == "aif" || ext == "aiff" || ext == "aifc")
        major = SF_FORMAT_AIFF;
    else if (ext == "flac")
        major = SF_FORMAT_FLAC;
    else if (ext == "ogg" || ext == "oga")
        major = SF_FORMAT_OGG;
    else if (ext == "caf")
        major = SF_FORMAT_CAF;
    else if (ext == "w64")
        major = SF_FORMAT_W64;
    else if (ext == "rf64")
        major = SF_FORMAT_RF64;
    else if (ext == "au" || ext == "snd")
        major = SF_FORMAT_AU;
    else {
        *error = "cannot tell the file type of " + outPath +
                 " (use .wav, .aiff, .flac, .ogg, .caf, .w64, .rf64 or .au)";
        return false;
    }

    // Ogg is settled before the option is parsed, so even a valid option such as "pcm16" is an
    // error here.
    if (major == SF_FORMAT_OGG) {
        if (!option.empty()) {
            *error = "--format " + option + " does not apply to Ogg files (they hold Vorbis)";
            return false;
        }
        *sample = SampleFormat::Vorbis;
        *sfFormat = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        return true;
    }

    SampleFormat s;
    if (option == "pcm16")
        s = SampleFormat::Pcm16;
    else if (option == "pcm24")
        s = SampleFormat::Pcm24;
    else if (option == "float")
        s = SampleFormat::Float;
    else if (!option.empty()) {
        *error = "--format " + option + ": expected pcm16, pcm24 or float";
        return false;
    } else {
        // With no option the output follows the source's sample type without its container bits.
        // Sources with more than 24 bits and the lossy Vorbis and Opus ones become float; whatever
        // is not listed, such as 8-bit PCM, becomes 16-bit.
        switch (inputFormat & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_24:
            s = SampleFormat::Pcm24;
            break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_ALAC_32:
            s = SampleFormat::Float;
            break;
        default:
            s = SampleFormat::Pcm16;
            break;
        }
        // FLAC holds integers only: a float source becomes 24-bit.
        if (major == SF_FORMAT_FLAC && s == SampleFormat::Float) s = SampleFormat::Pcm24;
    }
    // Only an explicit "float" option gets here, because a float type taken from the source was
    // already changed to 24-bit above.
    if (major == SF_FORMAT_FLAC && s == SampleFormat::Float) {
        *error = "--format float: FLAC files hold integer samples only (use pcm16 or pcm24)";
        return false;
    }
    // No byte order is added, so libsndfile uses the usual one for the container.
    const int sub = s == SampleFormat::Pcm16   ? SF_FORMAT_PCM_16
                    : s == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                               : SF_FORMAT_FLOAT;
    *sample = s;
    *sfFormat = major | sub;
    return true;
}

// Subtracting two uniform values in [0, 1) gives a value strictly between -1 and 1 with mean 0,
// and values near 0 are the most likely. The generator needs a state other than zero: shifts and
// exclusive-ors of zero stay zero, and the dither would vanish. Dropping the low 11 bits leaves
// 53, which a double holds exactly, and the factor is 2 to the power -53.
double TpdfDither::next() {
    auto uniform = [this]() {
        // xorshift64*: fast, and the same sequence on every platform.
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const uint64_t r = state_ * 0x2545F4914F6CDD1Dull;
        return static_cast<double>(r >> 11) * (1.0 / 9007199254740992.0); // [0, 1)
    };
    return uniform() - uniform();
}

OutputFile::~OutputFile() {
    abandon();
}

bool OutputFile::open(const std::string& path, int sfFormat, SampleFormat sample, int channels,
                      int sampleRate, bool dither, std::string* error) {
    // Stored before anything can fail, because write and commit put finalPath_ into their
    // messages.
    finalPath_ = path;
    sample_ = sample;
    channels_ = channels;
    dither_ = dither;

    SF_INFO info = {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = sfFormat;
    // Checked before the temporary file is made, so an unsupported combination leaves nothing on
    // disk.
    if (!sf_format_check(&info)) {
        *error = "cannot write " + path + ": libsndfile does not write " + sampleFormatName(sample) + " at " +
                 std::to_string(sampleRate) + " Hz with " + std::to_string(channels) +
                 " channels in this file type";
        return false;
    }

    // The temporary file goes into the target's own directory because rename cannot cross file
    // systems. "out/a.wav" gives the pattern "out/.a.wav.kivmax-XXXXXX", and a bare "a.wav" uses
    // ".".
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = dir + "/." + base + ".kivmax-XXXXXX";
    // mkstemp overwrites the six X characters in place, so it needs a writable buffer that ends in
    // a zero byte.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    tempPath_ = name.data();
    // The file gets the permissions any new file would get, not mkstemp's private ones.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so the old value is put back at once. With a mask
    // of 022 the file gets mode 0644.
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    // SF_TRUE hands the descriptor over, so sf_close closes it too.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        *error = "cannot write " + path + ": " + sf_strerror(nullptr);
        ::close(fd);
        // file_ is null here, so this only removes the temporary file.
        abandon();
        return false;
    }
    // The quality runs from 0 to 1 and has to be set before the first samples are encoded.
    if (sample == SampleFormat::Vorbis) {
        double quality = 0.6;
        sf_command(file_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    return true;
}

bool OutputFile::write(float* interleaved, int64_t frames, std::string* error) {
    const int64_t count = frames * channels_;
    sf_count_t written = 0;
    if (sample_ == SampleFormat::Pcm16 || sample_ == SampleFormat::Pcm24) {
        const int bits = sample_ == SampleFormat::Pcm16 ? 16 : 24;
        // One step is 1/scale. For 16 bits scale is 32768 and the range is -32768 to 32767, so an
        // input of 1.0 without dither becomes 32768 and is clamped to 32767.
        const double scale = std::ldexp(1.0, bits - 1);
        const double top = scale - 1.0;
        ints_.resize(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            double q = static_cast<double>(interleaved[i]) * scale;
            // The dither is in steps, so it is added after scaling and before rounding. The source
            // runs on from one write to the next, so the block size does not change the sequence.
            if (dither_) q += ditherSource_.next();
            q = std::floor(q + 0.5);
            // Clamping comes after dither and rounding, since either can push a loud sample past
            // the end of the range.
            if (q > top) q = top;
            if (q < -scale) q = -scale;
            // q is at most 2 to the power 23 in size, so the float holds the quantised value
            // exactly.
            interleaved[i] = static_cast<float>(q / scale);
            // libsndfile takes the top bits of a 32-bit integer.
            ints_[static_cast<size_t>(i)] = static_cast<int32_t>(q) * (1 << (32 - bits));
        }
        written = sf_writef_int(file_, ints_.data(), frames);
    } else {
        written = sf_writef_float(file_, interleaved, frames);
    }
    // A short write counts as failure. The temporary file stays until abandon or the destructor
    // removes it.
    if (written != frames) {
        *error = "cannot write " + finalPath_ + ": " + sf_strerror(file_);
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string* error) {
    if (!file_) {
        *error = "cannot write " + finalPath_;
        return false;
    }
    // The data is flushed before the rename, so the final name does not point at audio that is
    // still waiting to be written.
    sf_write_sync(file_);
    const int closed = sf_close(file_);
    // Cleared whatever sf_close answered, so that abandon does not close the same handle again.
    file_ = nullptr;
    if (closed != 0) {
        *error = "cannot write " + finalPath_ + ": " + sf_error_number(closed);
        abandon();
        return false;
    }
    // On POSIX systems rename replaces an existing file in one step, so a reader sees either the
    // old file or the whole new one.
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        *error = "cannot write " + finalPath_ + ": " + std::strerror(errno);
        abandon();
        return false;
    }
    // The temporary name no longer exists; clearing it leaves the destructor nothing to remove.
    tempPath_.clear();
    return true;
}

// Can be called repeatedly and in any state, because each part is cleared once it is dealt with.
// The file is closed before it is removed.
void OutputFile::abandon() {
    if (file_) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (!tempPath_.empty()) {
        std::remove(tempPath_.c_str());
        tempPath_.clear();
    }
}

} // namespace kivmax

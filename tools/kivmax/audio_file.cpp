#include "audio_file.h"

#include "host.h"
#include "output_check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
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

int openRegularFile(const std::string& path, std::string* error) {
    // O_NONBLOCK: opening a named pipe would otherwise wait for a writer, beyond any signal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        const char* what = S_ISDIR(st.st_mode)    ? "a folder"
                           : S_ISFIFO(st.st_mode) ? "a named pipe (FIFO)"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "a device";
        *error = "cannot read " + path + ": it is " + what + ", not a regular file";
        ::close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

SNDFILE* openSndfile(int fd, int mode, SF_INFO* info, std::string* why) {
    static std::mutex lock;
    const std::lock_guard<std::mutex> hold(lock);
    SNDFILE* file = sf_open_fd(fd, mode, info, SF_TRUE);
    if (!file) {
        const std::string reason = sf_strerror(nullptr);
        // libsndfile's words for a header whose rate, channels or format it cannot use.
        if (reason.find("SF_INFO") != std::string::npos)
            *why = "its header is damaged: it gives no usable sample rate, channel count or sample format";
        else if (reason.find("Format not recognised") != std::string::npos ||
                 reason.find("unknown format") != std::string::npos)
            *why = "it is not a sound file libsndfile reads (" + trim(reason) + ")";
        else
            *why = trim(reason);
    }
    return file;
}

namespace {

std::string logOf(SNDFILE* file) {
    std::vector<char> log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size() - 1));
    return log.data();
}

} // namespace

InputFile::~InputFile() {
    if (file_) sf_close(file_);
}

bool InputFile::open(const std::string& path, std::string* error) {
    info_ = {};
    path_ = path;
    const int fd = openRegularFile(path, error);
    if (fd < 0) return false;
    std::string why;
    file_ = openSndfile(fd, SFM_READ, &info_, &why);
    if (!file_) {
        *error = "cannot read " + path + ": " + why;
        return false;
    }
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
    const std::string log = logOf(file_);
    logAtOpen_ = log.size();
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string text = log.substr(at, end - at);
        const std::string key = trim(text);
        if ((key.rfind("data", 0) == 0 || key.rfind("SSND", 0) == 0) &&
            text.find("should be") != std::string::npos)
            truncated_ = true;
        at = end + 1;
    }
    return true;
}

int64_t InputFile::read(float* interleaved, int64_t frames) {
    const int64_t got = sf_readf_float(file_, interleaved, frames);
    for (int64_t i = 0; i < got * info_.channels; ++i) {
        if (!std::isfinite(interleaved[i])) {
            interleaved[i] = 0.0f;
            ++nonFinite_;
        }
    }
    framesRead_ += std::max<int64_t>(got, 0);
    if (got < frames) noteEnd();
    return got;
}

void InputFile::noteEnd() {
    if (ended_) return;
    ended_ = true;
    // The decoder's own error, else what it logged while reading: a lost sync, a checksum that
    // does not match, a hole in an Ogg stream, a stream without its end mark.
    std::string reason = sf_error(file_) != SF_ERR_NO_ERROR ? sf_strerror(file_) : "";
    const std::string log = logOf(file_);
    for (size_t at = std::min(logAtOpen_, log.size()); reason.empty() && at < log.size();) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        if (line.find("ERROR") != std::string::npos || line.find("unexpectedly") != std::string::npos ||
            line.find("hole at") != std::string::npos || line.find("Corrupt") != std::string::npos)
            reason = line;
    }
    // "Error : flac decoder lost sync." as "flac decoder lost sync".
    const size_t colon = reason.find(" : ");
    if (colon != std::string::npos) reason = reason.substr(colon + 3);
    reason = trim(reason);
    while (!reason.empty() && reason.back() == '.')
        reason.pop_back();
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    decoderReason_ = reason;
    const bool known = info_.frames > 0 && info_.frames != SF_COUNT_MAX;
    if (known && framesRead_ < info_.frames)
        damage_ = "its header announces " + std::to_string(info_.frames) + " frames and " +
                  std::to_string(framesRead_) + " could be decoded" +
                  (reason.empty() ? "" : " (" + reason + ")");
    else if (!reason.empty())
        damage_ = "the decoder reports: " + reason;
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

namespace {

int bytesPerSample(int sfFormat) {
    switch (sfFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    default:
        return 4;
    }
}

const char* smallTypeOf(int sfFormat) {
    switch (sfFormat & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
        return "WAV";
    case SF_FORMAT_AIFF:
        return "AIFF";
    case SF_FORMAT_AU:
        return "AU";
    default:
        return nullptr;
    }
}

} // namespace

bool formatForLength(const std::string& outPath, int* sfFormat, int64_t frames, int channels,
                     std::string* note, std::string* error) {
    note->clear();
    const char* type = smallTypeOf(*sfFormat);
    if (!type || frames <= 0 || frames == SF_COUNT_MAX) return true;
    const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels) *
                           static_cast<uint64_t>(bytesPerSample(*sfFormat));
    if (bytes <= kSmallFileLimit) return true;
    if ((*sfFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV) {
        *sfFormat = SF_FORMAT_RF64 | (*sfFormat & SF_FORMAT_SUBMASK);
        *note = outPath +
                " holds more than 4 GiB, the most a WAV file can describe: it is written as RF64 (a WAV "
                "with 64-bit sizes)";
        return true;
    }
    *error = outPath + " would hold more than 4 GiB, the most an " + type +
             " file can describe; name it .rf64, .w64, .caf or .flac";
    return false;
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
    finalPath_ = path;
    sample_ = sample;
    channels_ = channels;
    dither_ = dither;

    SF_INFO info = {};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = sfFormat;
    if (!sf_format_check(&info)) {
        *error = "cannot write " + path + ": libsndfile does not write " + sampleFormatName(sample) + " at " +
                 std::to_string(sampleRate) + " Hz with " + std::to_string(channels) +
                 " channels in this file type";
        return false;
    }

    smallType_ = smallTypeOf(sfFormat);
    bytesPerFrame_ = static_cast<uint64_t>(bytesPerSample(sfFormat)) * static_cast<uint64_t>(channels);
    dataBytes_ = 0;
    const int fd = createTemporaryBeside(path, &tempPath_);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string why;
    file_ = openSndfile(fd, SFM_WRITE, &info, &why);
    if (!file_) {
        *error = "cannot write " + path + ": " + why;
        abandon();
        return false;
    }
    if (sample == SampleFormat::Vorbis) {
        double quality = 0.6;
        sf_command(file_, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    return true;
}

std::string OutputFile::writeError(const char* libraryReason) const {
    // libsndfile often loses the system's reason (a full disk, a file size limit); errno keeps it.
    const int system = errno;
    return "cannot write " + finalPath_ + ": " + (system != 0 ? std::strerror(system) : libraryReason);
}

bool OutputFile::write(float* interleaved, int64_t frames, std::string* error) {
    // An IN of unknown length that turns out too long for a WAV: stopped, not written with sizes
    // that wrap round.
    dataBytes_ += static_cast<uint64_t>(frames) * bytesPerFrame_;
    if (smallType_ && dataBytes_ > kSmallFileLimit) {
        *error = "cannot write " + finalPath_ + ": it would hold more than 4 GiB, the most " +
                 (smallType_[0] == 'A' ? "an " : "a ") + smallType_ +
                 " file can describe; name it .rf64, .w64, .caf or .flac";
        return false;
    }
    const int64_t count = frames * channels_;
    sf_count_t written = 0;
    if (sample_ == SampleFormat::Pcm16 || sample_ == SampleFormat::Pcm24) {
        const int bits = sample_ == SampleFormat::Pcm16 ? 16 : 24;
        const double scale = std::ldexp(1.0, bits - 1);
        const double top = scale - 1.0;
        ints_.resize(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            double q = static_cast<double>(interleaved[i]) * scale;
            if (dither_) q += ditherSource_.next();
            q = std::floor(q + 0.5);
            if (q > top) q = top;
            if (q < -scale) q = -scale;
            interleaved[i] = static_cast<float>(q / scale);
            // libsndfile takes the top bits of a 32-bit integer.
            ints_[static_cast<size_t>(i)] = static_cast<int32_t>(q) * (1 << (32 - bits));
        }
        errno = 0;
        written = sf_writef_int(file_, ints_.data(), frames);
    } else {
        errno = 0;
        written = sf_writef_float(file_, interleaved, frames);
    }
    if (written != frames) {
        *error = writeError(sf_strerror(file_));
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string* error) {
    if (!file_) {
        *error = "cannot write " + finalPath_;
        return false;
    }
    errno = 0;
    sf_write_sync(file_);
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0) {
        *error = writeError(sf_error_number(closed));
        abandon();
        return false;
    }
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        *error = "cannot write " + finalPath_ + ": " + std::strerror(errno);
        abandon();
        return false;
    }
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

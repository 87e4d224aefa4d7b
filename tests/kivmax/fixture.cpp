#include "fixture.h"

#include "tests/support/test_signal.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivmax_test {

void ScratchTest::SetUp() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kivmax-test-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, zero-terminated buffer
    // and not the string itself.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name.data();
}

void ScratchTest::TearDown() {
    // Passing an error code keeps remove_all from throwing, so a failed clean-up does not fail the
    // test.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> ScratchTest::listing() const {
    std::vector<std::string> names;
    DIR* d = opendir(dir_.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    // readdir gives names in no set order; sorting lets tests compare the list directly. A
    // directory that cannot be opened gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

Channels testSignal(int channels, int rate, double seconds, double peak) {
    const int frames = static_cast<int>(rate * seconds);
    Channels s(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    uint32_t noise = 12345;
    double maxAbs = 0.0;
    // The signal is built in double precision first, because the scale is known only once the
    // largest sample of all channels has been found.
    std::vector<std::vector<double>> v(static_cast<size_t>(channels),
                                       std::vector<double>(static_cast<size_t>(frames)));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits of the generator give 0 to 16777215, which maps to -1 up to just below
        // 1. The fixed seed repeats the same noise on each call, and one value serves all channels
        // of a frame.
        const double n = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        // The noise is at full strength for the first 40 ms of each 250 ms and at 0.15 for the
        // rest.
        const double burst = std::fmod(t, 0.25) < 0.04 ? 1.0 : 0.15;
        for (int c = 0; c < channels; ++c) {
            double x = 0.5 * std::sin(2 * M_PI * (110.0 + 55.0 * c) * t) +
                       0.25 * std::sin(2 * M_PI * 1870.0 * t + c) + 0.35 * n * burst;
            if (i == frames / 3) x += 1.2; // one sharp impulse
            v[static_cast<size_t>(c)][static_cast<size_t>(i)] = x;
            maxAbs = std::max(maxAbs, std::fabs(x));
        }
    }
    // One factor for all channels keeps their balance and brings the largest absolute sample to
    // peak.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            s[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                static_cast<float>(v[static_cast<size_t>(c)][static_cast<size_t>(i)] * peak / maxAbs);
    return s;
}

Channels musicSignal(int channels, int rate, double seconds, double gain) {
    Channels out;
    for (int c = 0; c < channels; ++c)
        out.push_back(kivtest::musicChannel(c, rate, static_cast<size_t>(rate * seconds), gain));
    return out;
}

void writeFile(const std::string& path, const Channels& signal, int rate, int format) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = static_cast<int>(signal.size());
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // Takes the length from the first channel, so there must be at least one and the others must
    // be no shorter.
    const size_t frames = signal[0].size();
    std::vector<float> inter(frames * signal.size());
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < signal.size(); ++c)
            inter[i * signal.size() + c] = signal[c][i];
    // Integer files clip what lies beyond full scale; float files keep it.
    if ((format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_float(f, inter.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
}

Channels readFile(const std::string& path, int* rate, int* format) {
    SF_INFO info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // A file that cannot be opened gives no channels and leaves rate and format untouched, so
    // check before indexing if it may be missing.
    if (!f) return {};
    std::vector<float> inter(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, inter.data(), info.frames);
    sf_close(f);
    Channels s(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(info.frames)));
    for (sf_count_t i = 0; i < info.frames; ++i)
        for (int c = 0; c < info.channels; ++c)
            s[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                inter[static_cast<size_t>(i * info.channels + c)];
    if (rate) *rate = info.samplerate;
    if (format) *format = info.format;
    return s;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

namespace {
// Single quotes stop the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. An empty argument survives
// as ''.
std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
} // namespace

std::string slurpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

RunResult runKivmax(const std::vector<std::string>& args, const std::string& shell) {
    char outName[] = "/tmp/kivmax-run-out-XXXXXX";
    char errName[] = "/tmp/kivmax-run-err-XXXXXX";
    const int fo = mkstemp(outName), fe = mkstemp(errName);
    close(fo);
    close(fe);
    std::string cmd = (shell.empty() ? "" : shell + " ") + quote(KIVMAX_BINARY);
    for (const std::string& a : args)
        cmd += " " + quote(a);
    cmd += " >" + quote(outName) + " 2>" + quote(errName) + " </dev/null";
    RunResult r;
    const int status = std::system(cmd.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(outName);
    r.err = slurp(errName);
    std::remove(outName);
    std::remove(errName);
    return r;
}

kivmax::Configuration configurationOf(std::vector<std::string> sets) {
    kivmax::SettingsSource source;
    source.sets = std::move(sets);
    kivmax::Configuration config;
    std::string error;
    kivmax::Failure failure;
    // EXPECT is used because ASSERT can only return from a void function. After a failure the test
    // goes on with whatever config then holds.
    EXPECT_TRUE(kivmax::resolveConfiguration(source, &config, &error, &failure)) << error;
    return config;
}

} // namespace kivmax_test

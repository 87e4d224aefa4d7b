#include "settings_file.h"

#include "audio_file.h"
#include "host.h"
#include "output_check.h"
#include "params.h"
#include "params/parameter_table.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace kivmax {

namespace {

constexpr int kNameBytes = 28;
constexpr int kProgramHeader = 7 * 4 + kNameBytes; // chunkMagic to prgName
constexpr int kBankHeader = 156;                   // chunkMagic to the end of the reserved bytes
constexpr size_t kMaxSettingsBytes = 1 << 20;
constexpr size_t kMaxLineBytes = 4096;

// Shifting from the top byte down gives big-endian output whatever the machine's own order: 28
// becomes 00 00 00 1c.
void putInt(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out += static_cast<char>((v >> s) & 0xff);
}
void putFloat(std::string& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putInt(out, v);
}
// The caller must have checked that four bytes exist at `at`. The unsigned char cast matters: a
// byte such as 0x80 would otherwise be sign-extended and overwrite the higher bytes already
// gathered.
uint32_t getInt(const std::string& in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
    return v;
}
float getFloat(const std::string& in, size_t at) {
    const uint32_t v = getInt(in, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// One .fxp record: from chunkMagic to the last parameter.
std::string programRecord(int32_t id, int32_t version, const std::string& name, const float* values) {
    std::string body;
    body += "FxCk";
    putInt(body, 1);
    putInt(body, static_cast<uint32_t>(id));
    putInt(body, static_cast<uint32_t>(version));
    putInt(body, params::kNumParams);
    // Cutting to 27 bytes leaves room for at least one terminating zero; the resize pads shorter
    // names so that the field keeps its fixed width.
    std::string n = name.substr(0, kNameBytes - 1);
    n.resize(kNameBytes, '\0');
    body += n;
    for (int i = 0; i < params::kNumParams; ++i)
        putFloat(body, values[i]);
    std::string out = "CcnK";
    // The size counts what follows it, so the eight bytes of magic and size are left out: 48 bytes
    // of fields and name plus 4 for each parameter.
    putInt(out, static_cast<uint32_t>(body.size()));
    return out + body;
}

// Reads one .fxp record at `at`: checks it and fills values and name.
bool readProgramRecord(const std::string& data, size_t at, int32_t id, const std::string& path, float* values,
                       std::string* name, size_t* end, std::string* error) {
    // This one check covers every fixed offset read below, up to the name's last byte at offset
    // 55.
    if (data.size() < at + kProgramHeader) {
        *error = path + ": the file ends inside a program's header";
        return false;
    }
    if (data.compare(at, 4, "CcnK") != 0) {
        *error = path + ": no program record (CcnK) where one should start";
        return false;
    }
    if (data.compare(at + 8, 4, "FPCh") == 0) {
        *error = path + ": the program is an opaque chunk (FPCh); this plug-in saves parameter lists (FxCk)";
        return false;
    }
    if (data.compare(at + 8, 4, "FxCk") != 0) {
        *error = path + ": not a program record (expected FxCk)";
        return false;
    }
    const int32_t fileId = static_cast<int32_t>(getInt(data, at + 16));
    if (fileId != id) {
        char t[160];
        std::snprintf(t, sizeof t, ": saved for another plug-in (id %08x, this one is %08x)",
                      static_cast<unsigned>(fileId), static_cast<unsigned>(id));
        *error = path + t;
        return false;
    }
    // A record may hold fewer parameters than the plug-in; the rest of values stays as the caller
    // filled it. The upper bound keeps the loop below inside that array.
    const uint32_t count = getInt(data, at + 24);
    if (count > static_cast<uint32_t>(params::kNumParams)) {
        *error = path + ": " + std::to_string(count) + " parameters; the plug-in has " +
                 std::to_string(params::kNumParams);
        return false;
    }
    const size_t last = at + kProgramHeader + static_cast<size_t>(count) * 4;
    if (data.size() < last) {
        *error = path + ": the file ends before the " + std::to_string(count) + " parameters it announces";
        return false;
    }
    // strnlen stops at the field's end, so a name that fills all 28 bytes without a zero does not
    // run on into the parameters.
    const char* nameStart = data.data() + at + 28;
    *name = std::string(nameStart, strnlen(nameStart, kNameBytes));
    for (uint32_t i = 0; i < count; ++i) {
        const float v = getFloat(data, at + kProgramHeader + i * 4);
        // NaN compares false with both limits, so the range test alone would let it through;
        // isfinite catches it.
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f) {
            *error = path + ": parameter " + std::to_string(i) + " (" + parameterName(static_cast<int>(i)) +
                     ") holds " + shortNumber(v, 6) + ", outside 0 to 1; refused";
            return false;
        }
        // Values are stored before the later ones are checked, so a refusal can leave the array
        // half filled. Callers therefore pass a scratch array and copy it only on success.
        values[i] = v;
    }
    *end = last;
    return true;
}

bool readWhole(const std::string& path, std::string* data, std::string* error) {
    const int fd = openRegularFile(path, error);
    if (fd < 0) return false;
    // One byte past the limit tells a file that is too large, however it grows while read.
    data->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        data->append(buffer, static_cast<size_t>(got));
        if (data->size() > kMaxSettingsBytes) {
            *error = "cannot read " + path + ": it is larger than " +
                     std::to_string(kMaxSettingsBytes >> 20) +
                     " MiB; a settings file or preset takes a few KiB";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

// The value text with the fewest decimals that reads back to the same native value.
std::string valueText(int index, float normalised) {
    const AppliedValue a = appliedOf(index, normalised);
    if (!a.choice.empty()) return a.choice;
    if (std::isinf(a.value)) return "cut";
    for (int decimals = 0; decimals <= 9; ++decimals) {
        std::string t = shortNumber(a.value, decimals);
        if (a.unit == "dB" && a.value > 0.0) t.insert(0, 1, '+');
        t += " " + a.unit;
        float back = 0.0f;
        std::string error;
        if (resolveValue(index, t, &back, &error) && appliedOf(index, back).native == a.native) return t;
    }
    return shortNumber(a.native, 9) + " native";
}

// The target is touched only by the final rename, so a failure before it leaves an existing file
// as it was. Each error text is built before the temporary file is removed, because the removal
// may change errno.
bool writeAtomically(const std::string& path, const std::string& data, std::string* error) {
    const std::string temp = temporaryBeside(path);
    if (temp.empty()) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    {
        // The inner scope closes the stream before the rename. The explicit flush brings a full
        // disk to light here, while the temporary file can still be dropped.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(data.data(), static_cast<std::streamsize>(data.size())) || !out.flush()) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

// The program's number and name stand only in a comment line, which the reader skips, so loading
// this text changes the values and not the program.
std::string settingsText(const Configuration& config) {
    std::string out =
        "# Kiv Maximizer settings, written by kivmax (program " + std::to_string(config.program) + " \"" +
        config.programName +
        "\" with its changes)\n"
        "# One parameter a line: NAME = VALUE in the units shown; kivmax render --settings reads it.\n";
    for (int i = 0; i < params::kNumParams; ++i)
        out += parameterName(i) + " = " + valueText(i, config.values[i]) + "\n";
    return out;
}

bool readSettingsFile(const std::string& path, bool programGiven, Configuration* config,
                      PluginInstance* probe, std::string* error) {
    std::string data;
    if (!readWhole(path, &data, error)) return false;
    const int32_t id = probe->effect()->uniqueID;
    const std::string ext = extensionOf(path);
    if ((ext == "fxp" || ext == "fxb") && data.compare(0, 4, "CcnK") != 0) {
        *error = path + (data.empty() ? " is empty" : " does not start as a preset does (CcnK)") + "; a ." +
                 ext + " file holds " + (ext == "fxp" ? "a program" : "a bank") +
                 " saved by a host or kivmax";
        return false;
    }

    if (data.compare(0, 4, "CcnK") == 0) {
        if (data.size() < 12) {
            *error = path + ": the file ends inside its header";
            return false;
        }
        std::string name;
        size_t end = 0;
        if (data.compare(8, 4, "FxBk") == 0 || data.compare(8, 4, "FBCh") == 0) {
            if (data.compare(8, 4, "FBCh") == 0) {
                *error =
                    path + ": the bank is an opaque chunk (FBCh); this plug-in saves parameter lists (FxBk)";
                return false;
            }
            if (data.size() < kBankHeader) {
                *error = path + ": the file ends inside the bank's header";
                return false;
            }
            const int32_t fileId = static_cast<int32_t>(getInt(data, 16));
            if (fileId != id) {
                *error = path + ": a bank saved for another plug-in";
                return false;
            }
            const uint32_t version = getInt(data, 12);
            const uint32_t count = getInt(data, 24);
            if (count < 1 || count > static_cast<uint32_t>(probe->numPrograms())) {
                *error = path + ": " + std::to_string(count) + " programs; the plug-in has " +
                         std::to_string(probe->numPrograms());
                return false;
            }
            const uint32_t current = version >= 2 ? getInt(data, 28) : 0;
            if (!programGiven && current >= count) {
                *error = path + ": the bank's current program is " + std::to_string(current) +
                         "; it holds programs 0 to " + std::to_string(count - 1) +
                         " (choose one with --program)";
                return false;
            }
            const int chosen = programGiven ? config->program : static_cast<int>(current);
            if (chosen < 0 || static_cast<uint32_t>(chosen) >= count) {
                *error = path + ": the bank holds programs 0 to " + std::to_string(count - 1) + ", not " +
                         std::to_string(chosen);
                return false;
            }
            // Every record is read and checked and kept; the chosen one is used.
            size_t at = kBankHeader;
            std::vector<BankProgram> bank(count);
            for (uint32_t p = 0; p < count; ++p) {
                float* values = bank[p].values;
                probe->setProgram(static_cast<int>(p));
                for (int i = 0; i < params::kNumParams; ++i)
                    values[i] = static_cast<int>(p) == chosen ? config->values[i] : probe->getParameter(i);
                if (!readProgramRecord(data, at, id, path, values, &bank[p].name, &end, error)) return false;
                at = end;
            }
            std::copy(bank[static_cast<size_t>(chosen)].values,
                      bank[static_cast<size_t>(chosen)].values + params::kNumParams, config->values);
            config->program = chosen;
            config->programName = bank[static_cast<size_t>(chosen)].name;
            config->bank = std::move(bank);
            return true;
        }
        float values[params::kNumParams];
        std::copy(config->values, config->values + params::kNumParams, values);
        if (!readProgramRecord(data, 0, id, path, values, &name, &end, error)) return false;
        std::copy(values, values + params::kNumParams, config->values);
        config->programName = name;
        return true;
    }

    // The text form, after a UTF-8 byte-order mark some editors put first.
    if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
    for (size_t i = 0; i < data.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            char t[160];
            std::snprintf(t, sizeof t,
                          " is not a settings file: it holds binary data (byte 0x%02x at offset %zu); kivmax "
                          "reads its own text settings and .fxp or .fxb presets",
                          c, i);
            *error = path + t;
            return false;
        }
    }
    std::istringstream in(data);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.size() > kMaxLineBytes) {
            *error = path + " line " + std::to_string(number) + " is " + std::to_string(line.size()) +
                     " bytes long; a settings line takes at most " + std::to_string(kMaxLineBytes);
            return false;
        }
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (trim(line).empty()) continue;
        Assignment a;
        if (!resolveAssignment(line, &a, error)) {
            *error = path + " line " + std::to_string(number) + ": " + *error;
            return false;
        }
        config->values[a.index] = a.normalised;
    }
    return true;
}

bool writeSettingsFile(const std::string& path, const Configuration& config, std::string* error) {
    const std::string ext = extensionOf(path);
    if (ext != "fxp" && ext != "fxb") return writeAtomically(path, settingsText(config), error);
    PluginInstance probe;
    if (!probe.valid()) {
        *error = "the plug-in did not create an instance";
        return false;
    }
    const int32_t id = probe.effect()->uniqueID;
    const int32_t version = probe.effect()->version;
    if (ext == "fxp")
        return writeAtomically(path, programRecord(id, version, config.programName, config.values), error);

    // The bank: the rendered program with its settings, every other one as the bank the settings
    // were read from holds it, else as the plug-in holds it.
    std::string records;
    for (int p = 0; p < probe.numPrograms(); ++p) {
        if (p == config.program) {
            records += programRecord(id, version, config.programName, config.values);
            continue;
        }
        if (static_cast<size_t>(p) < config.bank.size()) {
            const BankProgram& kept = config.bank[static_cast<size_t>(p)];
            records += programRecord(id, version, kept.name, kept.values);
            continue;
        }
        probe.setProgram(p);
        float values[params::kNumParams];
        for (int i = 0; i < params::kNumParams; ++i)
            values[i] = probe.getParameter(i);
        records += programRecord(id, version, trim(probe.programName()), values);
    }
    std::string body = "FxBk";
    putInt(body, 2);
    putInt(body, static_cast<uint32_t>(id));
    putInt(body, static_cast<uint32_t>(version));
    putInt(body, static_cast<uint32_t>(probe.numPrograms()));
    putInt(body, static_cast<uint32_t>(config.program));
    body.append(124, '\0');
    body += records;
    std::string out = "CcnK";
    putInt(out, static_cast<uint32_t>(body.size()));
    return writeAtomically(path, out + body, error);
}

} // namespace kivmax

#!/usr/bin/env python3
"""Kiv Maximizer inside Ardour: renders a test file through the plug-in in an Ardour session at
44100 and 48000 Hz, exports it as float WAV, and checks what Ardour saw and what it exported.

usage: run.py BUILD_DIR [--work DIR] [--keep]

BUILD_DIR holds Kiv_Maximizer.so, Kiv_Maximizer.lv2, Kiv_Maximizer.vst3 and kivmax. Exits 0 when every check passes,
1 otherwise, 2 when Ardour itself cannot be run.

The LV2 bundle goes through the same session at each rate, its control ports set in their own
units to the same native values, and its export must equal the same kivmax render; Ardour must
show our port names, the latency from the latency port, and the values the session set. The VST 3
bundle goes through it likewise (scanned with ardour-vst3-scanner, its parameters set in the user
units Ardour holds for VST 3 parameters, the LV2 ports' units), with our class id, names and
latency from getLatencySamples.

Checks, at each rate:
  - Ardour found the plug-in by name, with our vendor and unique id, 17 parameters with our
    names, and the latency of 2400 samples, both on the plug-in and on the track;
  - the parameters Ardour holds are the ones the session set;
  - no exported sample exceeds full scale;
  - the export equals `kivmax render` of the same file with the same settings, sample for sample
    within 1e-6.

What Ardour adds of its own, and what is allowed for:
  - Region fades: Ardour gives every region 64-sample fades; the session switches them off, so
    the track plays the file unchanged. The test proves it: with the plug-in deactivated, the
    export equals the file bit for bit (and Ardour's bypass keeps the 2400-sample alignment).
  - Latency: Ardour compensates the plug-in's 2400 samples; exported sample t is the plug-in's
    answer to input sample t, so the export is compared with kivmax's latency-compensated render
    at offset 0, over the whole range. No sample is skipped at either end.
  - Range: the export covers exactly the region (0 to the file length); the last 2400 samples
    are what the plug-in gives when silence follows the file, as in kivmax.

What Ardour 7 does with the VST 3 bundle that the interface facts do not say: it saves the
component state right after a parameter is set from Lua, before the process call that delivers the
change to the processor (no flush call), so the session would keep the old values; the setup
script lets the engine run half a second before it saves.

What Ardour 7.3 does to the plug-in on the way (seen with a logging shim): resume twice without
a suspend in between while loading, blocks of 1024 with partial ones (400 + 624, 752 + 272)
where the export range and the pre-roll cut them, four pin-connected questions per block, the
channel-mode announcement (an automate call) from its audio thread, and a suspend and resume on
its audio thread once the export is done. kivmax feeds blocks of 512, so the exact match also
shows that the result does not depend on how the host cuts the stream.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "shared"))
import make_signal  # noqa: E402
import vst_probe  # noqa: E402
from checks import Checks  # noqa: E402
from wavfile import read_float, write_float  # noqa: E402
from array import array  # noqa: E402


def array_of(samples):
    """The samples as stored in a float WAV (rounded to 32 bits)."""
    return array("f", samples)

ARDOUR_LIB = "/usr/lib/ardour7"
SCANNER = os.path.join(ARDOUR_LIB, "ardour-vst-scanner")
LUA = "ardour7-lua"
PRESET_ID = "67844199-3972-460f-9f48-8f23a6da7076"
FLOAT_FORMAT_ID = "20b4ab09-6452-4cb3-bd66-b921cdbd2942"  # Ardour's stock "BWAV 32float Export"
RATES = (44100, 48000)
SECONDS = 4.0
TOLERANCE = 1e-6
LATENCY = 2400
VST3_CID = "4B4D5633877004CE119284F6D7470118"  # the processor's class id (params/description.cpp)
VST3_SCANNER = os.path.join(ARDOUR_LIB, "ardour-vst3-scanner")

NAMES = ["Limiter Gain          ", "Dull-Sharp            ", "Out Gain              ",
         "Algorithm             ", "SoftKnee       S/M/H  ", "Stereo Link           ",
         "Body Boost            ", "Bass Boost            ", "Mid  Boost            ",
         "Hi   Boost            ", "Bass Freq             ", "Mid Freq              ",
         "Treble Freq           ", "Auto Select Channels  ", "Force Channels  S/L/R ",
         "EQ On/Off             ", "EQ Display            "]
# The LV2 control inputs as the bundle names them (EQ Display is the UI's own).
LV2_NAMES = ["Limiter Gain", "Dull-Sharp", "Out Gain", "Algorithm", "SoftKnee S/M/H", "Stereo Link",
             "Body Boost", "Bass Boost", "Mid Boost", "Hi Boost", "Bass Freq", "Mid Freq", "Treble Freq",
             "Auto Select Channels", "Force Channels S/L/R", "EQ On/Off"]

CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="use-lxvst" value="1"/>
    <Option name="plugin-cache-version" value="7002"/>
    <Option name="plugin-path-lxvst" value="{plugins}"/>
    <Option name="use-vst3" value="1"/>
    <Option name="plugin-path-vst3" value="{vst3}"/>
  </Config>
</Ardour>
"""

PRESET = """<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="{id}" name="Kiv test float WAV">
  <ExportFormat id="{format}"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="0"/>
    <Field name="session" enabled="1"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
"""


def run(cmd, env, log, timeout=180):
    """Runs a command, keeps its output in log, returns (code, output)."""
    started = time.monotonic()
    p = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
    out = p.stdout.decode("utf-8", "replace")
    with open(log, "w") as f:
        f.write(out)
    print(f"      {os.path.basename(cmd[0])} {' '.join(os.path.basename(c) for c in cmd[1:])}: "
          f"exit {p.returncode}, {time.monotonic() - started:.1f} s (log {log})", flush=True)
    if p.returncode != 0:
        print("      last lines of the log:\n" + "\n".join("        " + l for l in out.splitlines()[-15:]), flush=True)
    return p.returncode, out


def prepare_home(work, plugin):
    """A fresh HOME with our configuration, the export preset and the scanned plug-in."""
    home = os.path.join(work, "home")
    plugins = os.path.join(work, "plugins")
    os.makedirs(os.path.join(home, ".config", "ardour7", "export"))
    os.makedirs(plugins)
    so = os.path.join(plugins, "Kiv_Maximizer.so")
    shutil.copyfile(plugin, so)
    # Ardour trusts a cache entry only when it is newer than the plug-in, and the scanner stamps
    # the entry with whole seconds: give the copy a whole-second time in the past.
    stamp = int(time.time()) - 10
    os.utime(so, (stamp, stamp))
    with open(os.path.join(home, ".config", "ardour7", "config"), "w") as f:
        f.write(CONFIG.format(plugins=plugins, vst3=os.path.join(work, "vst3")))
    with open(os.path.join(home, ".config", "ardour7", "export", "kiv-test-float.preset"), "w") as f:
        f.write(PRESET.format(id=PRESET_ID, format=FLOAT_FORMAT_ID))
    # Ardour and its scanner find their configuration and cache through the XDG folders.
    bundle = os.path.join(os.path.dirname(plugin), "Kiv_Maximizer.lv2")
    lv2_path = os.path.join(work, "lv2")
    if os.path.isdir(bundle):
        shutil.copytree(bundle, os.path.join(lv2_path, "Kiv_Maximizer.lv2"))
    vst3_bundle = os.path.join(os.path.dirname(plugin), "Kiv_Maximizer.vst3")
    vst3_path = os.path.join(work, "vst3")
    os.makedirs(vst3_path)
    if os.path.isdir(vst3_bundle):
        shutil.copytree(vst3_bundle, os.path.join(vst3_path, "Kiv_Maximizer.vst3"))
    env = dict(os.environ, HOME=home, LXVST_PATH=plugins, LV2_PATH=lv2_path, VST3_PATH=vst3_path,
               XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    env.pop("DISPLAY", None)
    return env, so


def point_sources_at(session_file, wav):
    """Makes the region's two sources the two channels of wav (an embedded import)."""
    with open(session_file) as f:
        xml = f.read()
    count = 0
    for side, channel in (("L", 0), ("R", 1)):
        pattern = re.compile(r'<Source name="kivsource%' + side + r'\.wav"([^>]*?)channel="0"')
        xml, n = pattern.subn(lambda m: f'<Source name="{wav}"{m.group(1)}channel="{channel}"', xml)
        count += n
    if count != 2:
        raise RuntimeError(f"{session_file}: expected the two bounced sources, found {count}")
    with open(session_file, "w") as f:
        f.write(xml)


def reports(output):
    return [line[4:] for line in output.splitlines() if line.startswith("KIV ")]


def compare(checks, label, exported, reference):
    n = min(len(exported[0]), len(reference[0]))
    checks.check(len(exported[0]) == len(reference[0]), f"{label}: same length",
                 f"export {len(exported[0])}, kivmax {len(reference[0])}")
    worst, at, count = 0.0, None, 0
    for c in range(2):
        a, b = exported[c], reference[c]
        for i in range(n):
            d = abs(a[i] - b[i])
            if d > TOLERANCE:
                count += 1
            if d > worst:
                worst, at = d, (c, i)
    detail = f"largest difference {worst:.3g}" + (f" at channel {at[0]} sample {at[1]}" if at else "")
    if count:
        detail += f", {count} samples beyond {TOLERANCE:g}"
    checks.check(count == 0, f"{label}: export equals kivmax render within {TOLERANCE:g}", detail)


def run_rate(checks, env, work, build, rate, params, kivmax_sets, fmt="vst"):
    lv2 = fmt == "lv2"
    vst3 = fmt == "vst3"
    label = f"{rate} Hz" + (" LV2" if lv2 else " VST 3" if vst3 else "")
    name = f"kiv{rate}" + fmt
    session = os.path.join(work, name)
    wav = os.path.join(work, f"signal-{rate}.wav")
    left, right = make_signal.render(rate, SECONDS)
    write_float(wav, rate, [left, right])
    frames = len(left)
    source_peak = max(max(map(abs, left)), max(map(abs, right)))
    print(f"      test file {wav}: {frames} frames, peak {source_peak:.3f}", flush=True)

    e = dict(env, KIV_SESSION_DIR=session, KIV_SESSION_NAME=name, KIV_RATE=str(rate),
             KIV_FRAMES=str(frames), KIV_PARAMS=",".join(f"{i}={v!r}" for i, v in params),
             KIV_EXPORT_DIR=os.path.join(work, f"export-{rate}"), KIV_PRESET=PRESET_ID,
             KIV_BYPASS_DIR=os.path.join(work, f"bypassed-{rate}"), KIV_FORMAT=fmt)
    code, out = run([LUA, os.path.join(HERE, "setup_session.lua")], e, os.path.join(work, f"setup-{rate}.log"))
    if not checks.check(code == 0 and "KIV session saved" in out, f"{label}: session created"):
        return
    point_sources_at(os.path.join(session, name + ".ardour"), wav)
    export = [LUA, os.path.join(HERE, "export_session.lua")]
    code, out = run(export, e, os.path.join(work, f"export-{rate}.log"))
    if code < 0:
        # ardour7-lua has once died by a signal (SIGBUS, in about 25 runs, not reproduced since,
        # under gdb or not) while it exported a second time; such a death is said aloud and the
        # export run once more, and a second one fails the check below.
        print(f"      ardour7-lua died by signal {-code}: exporting once more", flush=True)
        code, out = run(export, e, os.path.join(work, f"export-{rate}-again.log"))
    rep = reports(out)
    if not checks.check(code == 0 and "exported" in rep and "exported-bypassed" in rep,
                        f"{label}: session loaded and exported"):
        return

    def value(key):
        return next((r[len(key) + 1:] for r in rep if r.startswith(key + " ")), None)

    checks.check(value("rate") == str(rate), f"{label}: session rate", value("rate"))
    checks.check(value("name") == "Kiv Maximizer", f"{label}: Ardour shows the name", value("name"))
    if vst3:
        checks.check(value("maker") == "Rud", f"{label}: Ardour shows the vendor", value("maker"))
        checks.check(value("unique-id") == VST3_CID, f"{label}: the processor's class id", value("unique-id"))
    elif lv2:
        checks.check(value("maker") == "Rud", f"{label}: Ardour shows the maintainer", value("maker"))
        checks.check(value("unique-id") == "https://rud-audio.org/lv2/kiv-maximizer", f"{label}: the URI",
                     value("unique-id"))
    else:
        checks.check(value("maker") == "Rud v1.1", f"{label}: Ardour shows the vendor", value("maker"))
        checks.check(value("unique-id") == str(0x514B5658), f"{label}: unique id 'QKVX'", value("unique-id"))
    want_names = LV2_NAMES if lv2 or vst3 else NAMES
    seen = {}
    for r in rep:
        m = re.match(r"param (\d+) \[(.*)\] (\S+)$", r)
        if m:
            seen[int(m.group(1))] = (m.group(2), float(m.group(3)))
    if not lv2 and not vst3:  # Ardour counts the LV2 and VST 3 meter outputs as parameters too
        checks.check(value("params") == "17", f"{label}: 17 parameters", value("params"))
    # Ardour answers the LV2 descriptors by port index (the four audio ports come first) and the
    # values by control number.
    first = 4 if lv2 else 0
    names = [seen.get(first + i, ("?", 0))[0] for i in range(len(want_names))]
    checks.check(names == want_names, f"{label}: parameter names",
                 ", ".join(repr(n) for n, want in zip(names, want_names) if n != want))
    # VST 3 shows the value of the native value the plug-in settled on (5.99 dB is 5.9945 dB).
    tolerance = 0.01 if vst3 else 1e-5 if lv2 else 1e-7
    wrong = [f"{i}: {seen.get(i, ('', None))[1]} (set {v:.9g})" for i, v in params
             if i not in seen or abs(seen[i][1] - v) > tolerance]
    checks.check(not wrong, f"{label}: parameter values in Ardour", "; ".join(wrong))
    if lv2:
        # The session's LV2_PATH holds our bundle only, as where the LV2 units ontology is not
        # installed: the units come from the bundle's own descriptions.
        formats = {int(m.group(1)): m.group(2) for m in
                   (re.match(r"format (\d+) ?(.*)$", r) for r in rep) if m}
        want = {4: " dB", 5: "%%", 10: "%%", 14: " Hz", 16: " Hz"}  # by port index
        wrong = [f"{i}: {formats.get(i)!r}" for i, unit in want.items() if not formats.get(i, "").endswith(unit)]
        checks.check(not wrong, f"{label}: Ardour prints the units dB, % and Hz", "; ".join(wrong))
    if not lv2 and not vst3:
        # Ardour names the programs by effGetProgramNameIndexed ("Preset 0" where it answers 0).
        programs = [m.group(1).rstrip() for m in (re.match(r"program \d+ \[(.*)\]$", r) for r in rep) if m]
        want_programs = ["Default"] + [f"empty {p}" for p in range(1, 10)]
        checks.check(programs == want_programs, f"{label}: Ardour lists the program names", ", ".join(programs))
    checks.check(value("latency") == str(LATENCY), f"{label}: plug-in latency", value("latency"))
    checks.check(value("track-latency") == str(LATENCY), f"{label}: track latency", value("track-latency"))

    _, bypassed = read_float(os.path.join(work, f"bypassed-{rate}", name + ".wav"))
    checks.check([list(c) for c in bypassed] == [list(array_of(c)) for c in (left, right)],
                 f"{label}: with the plug-in deactivated the export is the test file, bit for bit")

    exported_file = os.path.join(work, f"export-{rate}", name + ".wav")
    if not checks.check(os.path.exists(exported_file), f"{label}: export file written", exported_file):
        return
    out_rate, exported = read_float(exported_file)
    checks.check(out_rate == rate and len(exported) == 2 and len(exported[0]) == frames,
                 f"{label}: export is stereo float at the session rate, one sample per input sample",
                 f"{out_rate} Hz, {len(exported)} channels, {len(exported[0])} frames")
    peak = max(max(map(abs, ch)) for ch in exported)
    checks.check(0.5 < peak <= 1.0, f"{label}: no sample above full scale, and the limiter let sound through",
                 f"peak {peak!r}")

    kivmax = os.path.join(build, "kivmax")
    if not checks.check(os.access(kivmax, os.X_OK), f"{label}: kivmax available", kivmax):
        return
    rendered = os.path.join(work, f"kivmax-{rate}.wav")
    cmd = [kivmax, "render", wav, rendered, "--format", "float"]
    for s in kivmax_sets:
        cmd += ["--set", s]
    code, _ = run(cmd, env, os.path.join(work, f"kivmax-{rate}.log"))
    if not checks.check(code == 0, f"{label}: kivmax render"):
        return
    ref_rate, reference = read_float(rendered)
    compare(checks, label, exported, reference)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build")
    ap.add_argument("--work", help="folder for sessions, logs and files (default: a new temporary folder)")
    ap.add_argument("--keep", action="store_true", help="keep the work folder (kept anyway when a check fails)")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    plugin = os.path.join(build, "Kiv_Maximizer.so")
    for tool in (SCANNER, shutil.which(LUA)):
        if not tool or not os.access(tool, os.X_OK):
            print(f"Ardour is not installed ({tool or LUA} missing)")
            return 2
    if not os.path.exists(plugin):
        print(f"{plugin} missing: build the linux preset first")
        return 1

    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="kiv-ardour-")
    if args.work:
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    checks = Checks()
    try:
        env, so = prepare_home(work, plugin)
        scan_env = dict(env, LD_LIBRARY_PATH=ARDOUR_LIB)
        code, out = run([SCANNER, "-f", "-v", so], scan_env, os.path.join(work, "scan.log"))
        if not checks.check(code == 0 and "Found Plugin" in out and "Kiv Maximizer" in out,
                            "ardour-vst-scanner indexes Kiv_Maximizer.so"):
            return 1

        # Limiter Gain +6 dB: the setting whose value text (from the plug-in itself) is nearest.
        gain, native, text = vst_probe.limiter_gain_for(so, 6.0)
        print(f"      Limiter Gain +6 dB: native {native}, shown {text} dB, normalised {gain!r}", flush=True)
        # Algorithm "Falling SK" (5 of 5), Limiter Gain +6 dB, Stereo Link off, Bass Boost 200.
        params = [(3, 1.0), (0, gain), (5, 0.0), (7, 200 / 282)]
        kivmax_sets = [f"{i}={v!r}" for i, v in params]

        for rate in RATES:
            print(f"=== {rate} Hz", flush=True)
            run_rate(checks, env, work, build, rate, params, kivmax_sets)

        # The same native values as LV2 port values: Limiter Gain in dB as the plug-in shows the
        # native value above (the nearest applied value is that setting), Bass Boost 200 as
        # (200 - 141) / 141 in percent.
        if checks.check(os.path.isdir(os.path.join(env["LV2_PATH"], "Kiv_Maximizer.lv2")), "LV2 bundle built"):
            gain_db = vst_probe.decibels(text)
            lv2_params = [(3, 5.0), (0, gain_db), (5, 0.0), (7, (200 - 141) * 100 / 141)]
            for rate in RATES:
                print(f"=== {rate} Hz LV2", flush=True)
                run_rate(checks, env, work, build, rate, lv2_params, kivmax_sets, "lv2")

        # The VST 3 bundle, its parameters set in the values Ardour holds for them, the user units
        # of the LV2 ports, to the same native values.
        bundle = os.path.join(env["VST3_PATH"], "Kiv_Maximizer.vst3")
        if checks.check(os.path.isdir(bundle), "VST 3 bundle built"):
            code, out = run([VST3_SCANNER, "-f", "-v", bundle], scan_env, os.path.join(work, "scan-vst3.log"))
            if checks.check(code == 0 and "Found Plugin" in out, "ardour-vst3-scanner indexes the VST 3 bundle"):
                for rate in RATES:
                    print(f"=== {rate} Hz VST 3", flush=True)
                    run_rate(checks, env, work, build, rate, lv2_params, kivmax_sets, "vst3")
    except subprocess.TimeoutExpired as e:
        checks.check(False, "Ardour finished in time", str(e))
    finally:
        # A failed run keeps its sessions, exports and logs for a look.
        keep = args.keep or args.work or checks.failed
        print(f"work folder: {work}" + ("" if keep else " (removed)"))
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    print("Ardour host test: " + ("all checks passed" if checks.failed == 0 else f"{checks.failed} check(s) FAILED"))
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

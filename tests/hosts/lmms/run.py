#!/usr/bin/env python3
"""Kiv Maximizer inside LMMS 1.2 (Debian's lmms:i386 with lmms-vst-server:i386): LMMS's VST bridge
runs the 32-bit DLL under wine.

usage: run.py DLL KIVMAX [--work DIR] [--prefix DIR] [--keep] [--no-editor | --no-render] [--autoquit-on]

DLL is build/win32/Kiv_Maximizer.dll, KIVMAX the Linux build's kivmax. Exits 0 when every check
passes, 1 otherwise, 2 when LMMS itself cannot be run.

Render checks (`lmms render`, once at 44100 and once at 48000 Hz, each with all 17 parameters set):
  - LMMS writes a stereo float file at the rate asked for, long enough for the input and the
    plug-in's 2400 samples of lag;
  - its first 2400 samples are silent, and no sample exceeds full scale;
  - from sample 2400 on it equals `kivmax render` of the same file with the same settings,
    sample for sample (exactly), over the whole input.

Editor checks (LMMS's GUI on its own virtual X display, the editor embedded with XEmbed):
  - the effect's controls open the editor inside LMMS's container (512 x 133);
  - a click on the EQ tab, then on the link button: the editor redraws (the link lamp changes) and
    LMMS's File > Save completes with EQ Display 1 and Stereo Link 0 in the project;
  - the same two clicks again: the editor shows exactly its first picture and Save completes
    with EQ Display 0 and Stereo Link 1;
  - LMMS resizes its bridge's window (the editor's parent) to 514 x 220 and back to 514 x 135 when
    the editor asks (audioMasterSizeWindow); the size of LMMS's own container is shown: LMMS 1.2.2
    keeps it at the size the bridge reported when it made the editor, before the project's
    settings arrived (512 x 133), so with XEmbed the EQ rows stay cut off. (With LMMS's embedding
    off the bridge's window is the editor's frame and shows them.)

What LMMS does of its own, and what is allowed for:
  - Lag: LMMS has no delay compensation; its output lags the input by the plug-in's 2400 samples.
  - Auto-quit: LMMS stops an effect whose output stays silent (the plug-in's first 2400 samples
    are) unless "Keep effects running even without input" is set (disableautoquit="1" in LMMS's
    configuration); otherwise blocks pass unprocessed and the render no longer equals kivmax's.
    The configuration here sets it; --autoquit-on sets disableautoquit="0" to show the difference.
  - First start: LMMS shows its setup dialog unless its configuration says configured="1", and
    asks for a working folder that does not exist; the HOME made here has both.
  - End of the clip: LMMS plays a sample clip in whole periods and drops the last partial period
    of the file; the test file ends in silence longer than a period, so nothing is lost.
  - Parameters travel through the bridge as text with six decimals: every value set here has at
    most six, and kivmax is given the same text.
  - Exit: LMMS 1.2.2 sometimes aborts while quitting ("QThread: Destroyed while thread is still
    running") after the file is complete; a render that ends so counts when its file is whole.
"""
import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shared"))
import make_signal  # noqa: E402
from checks import Checks  # noqa: E402
from wavfile import read_float, write_float  # noqa: E402
from xvfb import start_xvfb  # noqa: E402

LMMS = "lmms"
LATENCY = 2400
NAMES = ["Limiter Gain", "Dull-Sharp", "Out Gain", "Algorithm", "SoftKnee S/M/H", "Stereo Link",
         "Body Boost", "Bass Boost", "Mid Boost", "Hi Boost", "Bass Freq", "Mid Freq", "Treble Freq",
         "Auto Select Channels", "Force Channels S/L/R", "EQ On/Off", "EQ Display"]

# Normalised values of all 17 parameters, as text of at most six decimals.
RENDER_CASES = [
    # Falling SK, Limiter Gain 0.8, Stereo Link off, bass raised.
    (44100, ["0.8", "0.925926", "1", "1", "1", "0", "0", "0.70922", "0.5", "0.5", "0.2", "0.266667",
             "0.15", "1", "0", "1", "0"]),
    # Smooth, medium knee, every EQ band moved, channels forced to the left, EQ shown.
    (48000, ["0.9", "0.2", "0.9", "0.2", "0.5", "1", "0.5", "0.8", "0.3", "0.9", "0.5", "0.5", "0.5",
             "0", "0.5", "1", "1"]),
]
EDITOR_PARAMS = ["0.526718", "0.925926", "1", "0.6", "1", "1", "0", "0.5", "0.5", "0.5", "0.2",
                 "0.266667", "0.15", "1", "0", "1", "0"]

# The test file: a quarter second of silence (the onset after silence is where auto-quit bites),
# the music, and a tenth of a second of silence (longer than any LMMS period).
LEAD_SECONDS, MUSIC_SECONDS, TAIL_SECONDS = 0.25, 1.5, 0.1

CONFIG = """<?xml version="1.0"?>
<!DOCTYPE lmms-config-file>
<lmms version="1.2.2">
  <app configured="1" nommpz="1" nanhandler="1"/>
  <mixer audiodev="Dummy (no sound output)" mididev="Dummy MIDI" framesperaudiobuffer="256"/>
  <ui {autoquit} vstembedmethod="xembed" enableautosave="0" displaydbfs="0"/>
  <paths workingdir="{lmmsdir}/" vstdir="{lmmsdir}/plugins/vst/" laddir="{lmmsdir}/plugins/ladspa/"
         sf2dir="{lmmsdir}/samples/soundfonts/" gigdir="{lmmsdir}/samples/gig/" defaultsf2=""
         artwork="data:/themes/default/" backgroundartwork="" stkdir="/usr/share/stk/rawwaves/"/>
</lmms>
"""

PROJECT = """<?xml version="1.0"?>
<!DOCTYPE lmms-project>
<lmms-project type="song" version="1.0" creator="LMMS" creatorversion="1.2.2">
  <head timesig_denominator="4" bpm="120" masterpitch="0" mastervol="100" timesig_numerator="4"/>
  <song>
    <trackcontainer visible="1" width="600" height="300" type="song" x="6" y="5" maximized="0" minimized="0">
      <track type="2" muted="0" name="Kiv" solo="0">
        <sampletrack vol="100" pan="0">
          <fxchain numofeffects="1" enabled="1">
            <effect name="vsteffect" on="1" wet="1" gate="0" autoquit="1" autoquit_numerator="4" autoquit_denominator="4" syncmode="0">
              <vsteffectcontrols plugin="{dll}" guivisible="{gui}" numparams="17" {params}/>
              <key><attribute name="file" value="{dll}"/></key>
            </effect>
          </fxchain>
        </sampletrack>
        <sampletco muted="0" pos="0" len="{ticks}" src="{wav}"/>
      </track>
    </trackcontainer>
    <fxmixer visible="1" width="561" height="332" x="5" y="310" maximized="0" minimized="0">
      <fxchannel num="0" muted="0" volume="1" name="Master" soloed="0">
        <fxchain numofeffects="0" enabled="0"/>
      </fxchannel>
    </fxmixer>
    <timeline lp0pos="0" lp1pos="192" lpstate="0"/>
    <controllers/>
  </song>
</lmms-project>
"""


def write_project(path, dll, wav, frames, rate, values, gui=0):
    params = " ".join(f'param{i}="{i}:{NAMES[i]}:{v}"' for i, v in enumerate(values))
    ticks = -(-frames * 96 // rate)  # 120 bpm: 192 ticks to a two-second bar
    with open(path, "w") as f:
        f.write(PROJECT.format(dll=dll, wav=wav, params=params, ticks=ticks, gui=gui))


def test_signal(rate):
    left, right = make_signal.render(rate, MUSIC_SECONDS)
    lead = [0.0] * int(rate * LEAD_SECONDS)
    tail = [0.0] * int(rate * TAIL_SECONDS)
    return lead + left + tail, lead + right + tail


def wav_complete(path):
    """True when the RIFF and data sizes in the header agree with the file's length."""
    try:
        with open(path, "rb") as f:
            b = f.read()
    except OSError:
        return False
    if len(b) < 12 or b[:4] != b"RIFF" or struct.unpack("<I", b[4:8])[0] + 8 != len(b):
        return False
    pos = 12
    while pos + 8 <= len(b):
        cid, size = b[pos:pos + 4], struct.unpack("<I", b[pos + 4:pos + 8])[0]
        if cid == b"data":
            return pos + 8 + size == len(b)
        pos += 8 + size + (size & 1)
    return False


class Session:
    """A virtual X display, a HOME with LMMS's configuration and a wine prefix for the bridge."""

    def __init__(self, work, prefix, autoquit_off):
        self.work = work
        self.home = os.path.join(work, "home")
        lmmsdir = os.path.join(self.home, "Documents", "lmms")
        for sub in ("plugins/vst", "plugins/ladspa", "samples/soundfonts", "samples/gig", "projects"):
            os.makedirs(os.path.join(lmmsdir, sub), exist_ok=True)
        with open(os.path.join(self.home, ".lmmsrc.xml"), "w") as f:
            f.write(CONFIG.format(lmmsdir=lmmsdir, autoquit=f'disableautoquit="{1 if autoquit_off else 0}"'))
        self.prefix = prefix
        os.makedirs(prefix, exist_ok=True)
        self.xvfb, self.display = start_xvfb("1280x1024x24")
        self.env = dict(os.environ, HOME=self.home, DISPLAY=self.display, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", XDG_RUNTIME_DIR=os.path.join(work, "run"),
                        QT_QPA_PLATFORM="xcb")
        os.makedirs(os.path.join(work, "run"), mode=0o700, exist_ok=True)
        print(f"      virtual display {self.display}, wine prefix {prefix}", flush=True)

    def stop_wine(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        self.stop_wine()
        self.xvfb.terminate()
        try:
            self.xvfb.wait(10)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()


def render_case(checks, session, dll, kivmax, rate, values):
    label = f"{rate} Hz"
    work = session.work
    left, right = test_signal(rate)
    frames = len(left)
    wav = os.path.join(work, f"signal-{rate}.wav")
    write_float(wav, rate, [left, right])
    project = os.path.join(work, f"render-{rate}.mmp")
    write_project(project, dll, wav, frames, rate, values)
    out = os.path.join(work, f"lmms-{rate}.wav")
    log = os.path.join(work, f"lmms-{rate}.log")
    started = time.monotonic()
    with open(log, "w") as f:
        p = subprocess.run([LMMS, "--allowroot", "render", project, "-o", out, "-f", "wav", "-a", "-x", "1",
                            "-s", str(rate)], env=session.env, stdout=f, stderr=subprocess.STDOUT, timeout=180)
    session.stop_wine()
    with open(log, errors="replace") as f:
        text = f.read()
    print(f"      lmms render at {rate} Hz: exit {p.returncode}, {time.monotonic() - started:.1f} s (log {log})",
          flush=True)
    complete = wav_complete(out)
    aborted_at_exit = p.returncode != 0 and "QThread: Destroyed while thread is still running" in text
    if aborted_at_exit and complete:
        print("      (LMMS aborted while quitting, after the file was complete)", flush=True)
    if not checks.check(complete and (p.returncode == 0 or aborted_at_exit), f"{label}: LMMS rendered the project",
                        "" if complete else "no complete file; last lines:\n" + "\n".join(text.splitlines()[-10:])):
        return
    out_rate, got = read_float(out)
    checks.check(out_rate == rate and len(got) == 2 and len(got[0]) >= frames + LATENCY,
                 f"{label}: stereo float at {rate} Hz, covering the input and the lag",
                 f"{out_rate} Hz, {len(got)} channels, {len(got[0])} frames for {frames} + {LATENCY}")
    if len(got) != 2 or len(got[0]) < frames + LATENCY:
        return
    lead = max(abs(x) for c in got for x in c[:LATENCY])
    checks.check(lead < 1e-6, f"{label}: the first {LATENCY} samples are silent", f"largest {lead:.3g}")
    peak = max(max(abs(x) for x in c) for c in got)
    checks.check(0.5 < peak <= 1.0, f"{label}: no sample above full scale, and sound came through", f"peak {peak!r}")

    reference = os.path.join(work, f"kivmax-{rate}.wav")
    cmd = [kivmax, "render", wav, reference, "--format", "float", "--quiet"]
    for i, v in enumerate(values):
        cmd += ["--set", f"{i}={v}"]
    if not checks.check(subprocess.run(cmd).returncode == 0, f"{label}: kivmax render"):
        return
    _, ref = read_float(reference)
    differing, worst, first = 0, 0.0, None
    for c in range(2):
        a, b = got[c][LATENCY:LATENCY + frames], ref[c]
        for i in range(frames):
            if a[i] != b[i]:
                differing += 1
                worst = max(worst, abs(a[i] - b[i]))
                if first is None:
                    first = (c, i)
    detail = f"{frames} frames" if not differing else \
        f"{differing} samples differ, largest by {worst:.3g}, first at channel {first[0]} sample {first[1]}"
    checks.check(len(ref[0]) == frames and differing == 0,
                 f"{label}: LMMS's output from sample {LATENCY} on equals kivmax's render exactly", detail)


# --- The editor in LMMS's GUI -----------------------------------------------------------------------

# An empty spot of LMMS's workspace, for the pointer (and the keyboard focus, with no window manager).
NEUTRAL = ("650", "500")


def x(session, *cmd, check=False):
    p = subprocess.run(list(cmd), env=session.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if check and p.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed")
    return p.stdout


def tree(session):
    return x(session, "xwininfo", "-root", "-tree").splitlines()


def find_window(session, owner, title):
    """(id, width, height, parent id) of the first window with this title and WM_CLASS."""
    lines = tree(session)
    for n, line in enumerate(lines):
        if f'"{title}": ("{owner}"' in line:
            wid = line.split()[0]
            size = line.split(")")[-1].split()[0].split("+")[0]
            indent = len(line) - len(line.lstrip())
            parent = None
            for back in range(n - 1, -1, -1):
                prev = lines[back]
                if prev.strip().startswith("0x") and len(prev) - len(prev.lstrip()) < indent:
                    parent = prev.split()[0]
                    break
            w, h = (int(v) for v in size.split("x"))
            return wid, w, h, parent
    return None


def embedded_editor(session):
    """The bridge's editor window once LMMS has embedded it (a top-level window has no parent here)."""
    found = find_window(session, "remotevstplugin.exe", "Kiv Maximizer")
    return found if found and found[3] else None


def geometry(session, wid):
    """(x, y, width, height) of a window on the screen."""
    out = x(session, "xwininfo", "-id", wid)
    values = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    return (values.get("Absolute upper-left X"), values.get("Absolute upper-left Y"), values.get("Width"),
            values.get("Height"))


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        result = condition()
        if result:
            return result
        time.sleep(0.25)
    return condition()


def click(session, px, py):
    x(session, "xdotool", "mousemove", str(px), str(py), "click", "1")


def grab(session, path, px, py, w, h):
    x(session, "xdotool", "mousemove", *NEUTRAL)  # no pointer over what is grabbed
    time.sleep(0.3)
    x(session, "import", "-window", "root", "-crop", f"{w}x{h}+{px}+{py}", "+repage", path)
    return path


def same_picture(session, a, b):
    out = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], env=session.env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout.strip()
    try:
        return int(float(out.split()[0]))
    except (ValueError, IndexError):
        return -1


def saved_value(project, index):
    with open(project) as f:
        text = f.read()
    key = f'param{index}="'
    at = text.find(key)
    if at < 0:
        return None
    return text[at + len(key):text.find('"', at + len(key))].split(":")[-1]


def save_and_read(checks, session, project, label, expect):
    """File > Save (Ctrl+S with the pointer over LMMS's main window); waits for the file to change."""
    before = os.stat(project).st_mtime_ns
    x(session, "xdotool", "mousemove", *NEUTRAL, "click", "1")
    time.sleep(0.3)
    x(session, "xdotool", "key", "ctrl+s")
    saved = wait_for(lambda: os.stat(project).st_mtime_ns != before and saved_value(project, 16) is not None, 20)
    if not checks.check(bool(saved), f"editor: File > Save completes {label}"):
        return
    time.sleep(0.5)  # the file is written in one go; let it settle before reading
    got = {i: saved_value(project, i) for i in expect}
    wrong = [f"param{i} {got[i]} (want {v})" for i, v in expect.items() if got[i] is None or float(got[i]) != v]
    checks.check(not wrong, f"editor: the saved project holds the editor's settings {label}", "; ".join(wrong))


def editor_test(checks, session, dll):
    work = session.work
    left, right = test_signal(44100)
    wav = os.path.join(work, "signal-editor.wav")
    write_float(wav, 44100, [left, right])
    project = os.path.join(work, "editor.mmp")
    write_project(project, dll, wav, len(left), 44100, EDITOR_PARAMS, gui=1)
    log = open(os.path.join(work, "lmms-gui.log"), "w")
    lmms = subprocess.Popen([LMMS, "--allowroot", project], env=session.env, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)
    try:
        main = wait_for(lambda: find_window(session, "lmms", "editor - LMMS 1.2.2"), 60)
        if not checks.check(bool(main), "editor: LMMS's main window is up"):
            return
        time.sleep(2)
        # The track's button opens its effect chain; the effect's Controls button opens the editor.
        # Both sit where LMMS 1.2.2 lays them out for this project on a 1280 x 1024 screen.
        bridge = None
        for attempt in range(3):  # a click LMMS was not ready for is tried again
            click(session, 150, 190)
            time.sleep(2)
            click(session, 783, 155)
            bridge = wait_for(lambda: embedded_editor(session), 15)
            if bridge:
                break
            click(session, *NEUTRAL)
        if not checks.check(bool(bridge), "editor: the effect's controls open the editor embedded in LMMS"):
            x(session, "import", "-window", "root", os.path.join(work, "editor-not-found.png"))
            return
        time.sleep(1)
        bridge_id, _, _, container_id = bridge
        ex, ey, _, _ = geometry(session, bridge_id)

        def sizes():
            _, _, cw, ch = geometry(session, container_id)
            _, _, bw, bh = geometry(session, bridge_id)
            return (cw, ch), (bw, bh)

        container, window = sizes()
        print(f"      container {container[0]}x{container[1]}, bridge window {window[0]}x{window[1]}", flush=True)
        checks.check(container == (512, 133), "editor: LMMS's container is 512 x 133 with the EQ hidden",
                     f"{container[0]}x{container[1]}")
        first = grab(session, os.path.join(work, "editor-0.png"), ex, ey, 512, 133)

        # The EQ tab, then the link button: the lamp must change on screen. Every wait below polls
        # for up to ten seconds, so a slow machine only takes longer.
        click(session, ex + 10, ey + 125)
        wait_for(lambda: sizes()[1] == (514, 220), 10)
        container, window = sizes()
        print(f"      after the first EQ tab click: container {container[0]}x{container[1]}, "
              f"bridge window {window[0]}x{window[1]}", flush=True)
        # The editor asks LMMS to size its window; LMMS answers and resizes its bridge's window
        # (the editor's parent) to the new size and its 1-pixel border.
        checks.check(window == (514, 220), "editor: LMMS sizes the editor's window for the EQ shown",
                     f"{window[0]}x{window[1]}")
        shown = grab(session, os.path.join(work, "editor-1.png"), ex, ey, 512, 133)
        click(session, ex + 459, ey + 90)
        unlinked = os.path.join(work, "editor-2.png")
        changed = wait_for(lambda: max(0, same_picture(session, shown, grab(session, unlinked, ex, ey, 512, 133))),
                           10)
        checks.check(changed > 0, "editor: still redraws after the EQ tab click (the link lamp changes)",
                     f"{changed} pixels changed")
        save_and_read(checks, session, project, "with the EQ shown", {16: 1.0, 5: 0.0})

        # Both back: the editor shows its first picture again, and LMMS saves that too.
        click(session, ex + 10, ey + 125)
        wait_for(lambda: sizes()[1] == (514, 135), 10)
        container, window = sizes()
        print(f"      after the second EQ tab click: container {container[0]}x{container[1]}, "
              f"bridge window {window[0]}x{window[1]}", flush=True)
        checks.check(window == (514, 135), "editor: and back for the EQ hidden", f"{window[0]}x{window[1]}")
        click(session, ex + 459, ey + 90)
        last = os.path.join(work, "editor-3.png")
        wait_for(lambda: same_picture(session, first, grab(session, last, ex, ey, 512, 133)) == 0, 10)
        differing = same_picture(session, first, last)
        checks.check(changed > 0 and differing == 0,
                     "editor: after the second EQ click and link click it redrew back to its first picture",
                     f"{differing} pixels differ")
        save_and_read(checks, session, project, "with the EQ hidden again", {16: 0.0, 5: 1.0})
    finally:
        os.killpg(lmms.pid, signal.SIGKILL)
        lmms.wait()
        log.close()
        session.stop_wine()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("dll")
    ap.add_argument("kivmax")
    ap.add_argument("--work", help="folder for projects, logs and files (default: a new temporary folder)")
    ap.add_argument("--prefix", help="wine prefix for LMMS's bridge (default: one in the work folder)")
    ap.add_argument("--keep", action="store_true", help="keep the work folder (kept anyway when a check fails)")
    ap.add_argument("--no-editor", action="store_true", help="render checks only")
    ap.add_argument("--no-render", action="store_true", help="editor checks only")
    ap.add_argument("--autoquit-on", action="store_true", help="leave LMMS's auto-quit on (to see it fail)")
    args = ap.parse_args()
    dll = os.path.abspath(args.dll)
    kivmax = os.path.abspath(args.kivmax)
    for tool in (LMMS, "Xvfb", "wine", "xdotool", "xwininfo", "import", "compare"):
        if not shutil.which(tool):
            print(f"{tool} is not installed")
            return 2
    for f in (dll, kivmax):
        if not os.path.exists(f):
            print(f"{f} missing: build the win32 and linux presets first")
            return 1

    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="kiv-lmms-")
    if args.work:
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    prefix = os.path.abspath(args.prefix) if args.prefix else os.path.join(work, "prefix")
    checks = Checks()
    started = time.monotonic()
    session = None
    try:
        session = Session(work, prefix, not args.autoquit_on)
        for rate, values in [] if args.no_render else RENDER_CASES:
            print(f"=== render at {rate} Hz", flush=True)
            render_case(checks, session, dll, kivmax, rate, values)
        if not args.no_editor:
            print("=== editor in LMMS's GUI", flush=True)
            editor_test(checks, session, dll)
    except subprocess.TimeoutExpired as e:
        checks.check(False, "LMMS finished in time", str(e))
    finally:
        if session:
            session.close()
        keep = args.keep or args.work or checks.failed
        print(f"work folder: {work}" + ("" if keep else " (removed)"))
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    print(f"LMMS host test: " + ("all checks passed" if checks.failed == 0 else f"{checks.failed} check(s) FAILED")
          + f" in {time.monotonic() - started:.0f} s")
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

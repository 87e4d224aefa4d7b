#!/usr/bin/env python3
"""The LV2 editor inside jalv: jalv.gtk3 opens it on a virtual display, on a JACK server of its
own with the dummy driver, and the window must follow the EQ both ways.

usage: run.py BUILD_DIR [--work DIR]

BUILD_DIR holds Kiv_Maximizer.lv2. Exits 0 when every check passes, 1 otherwise, 2 when the
virtual display, JACK or jalv cannot be started.

Checks, in jalv.gtk3 (suil's GTK 3 wrapper around our X window):
  - the editor opens 512 x 133 inside jalv's window;
  - each click on the EQ tab, open, close, open, close, makes the editor 218 or 133 high and
    jalv's window 85 pixels taller or back to its first height (it kept the 85 pixels after a
    close before the editor carried its size hints and the manifest ui:noUserResize);
  - the editor's size hints carry its size after each change.
jalv.qt5 is run the same way and what it does is printed, not checked: it keeps the window at
the size it opened with (its Qt wrapper does not follow ui:resize), which no plug-in can change.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shared"))
from checks import Checks  # noqa: E402
from xvfb import start_xvfb  # noqa: E402

URI = "https://rud-audio.org/lv2/kiv-maximizer"
CLOSED, OPEN = 133, 218


class Session:
    """A virtual display and a JACK server of our own; stopped by close()."""

    def __init__(self, work):
        self.procs = []
        xvfb, display = start_xvfb("1024x768x24")
        self.procs.append(xvfb)
        server = f"kivjalv{os.getpid()}"
        run_dir = os.path.join(work, "run")
        os.makedirs(run_dir, mode=0o700, exist_ok=True)
        self.env = dict(os.environ, DISPLAY=display, JACK_DEFAULT_SERVER=server,
                        JACK_NO_START_SERVER="1", JACK_NO_AUDIO_RESERVATION="1", XDG_RUNTIME_DIR=run_dir,
                        HOME=work, QT_QPA_PLATFORM="xcb", NO_AT_BRIDGE="1")
        self.jack_log = open(os.path.join(work, "jackd.log"), "w")
        jackd = subprocess.Popen(["jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "1024"],
                                 env=self.env, stdin=subprocess.DEVNULL, stdout=self.jack_log,
                                 stderr=subprocess.STDOUT)
        self.procs.append(jackd)
        time.sleep(1.0)
        if jackd.poll() is not None:
            raise RuntimeError("jackd did not start (see jackd.log)")
        print(f"      virtual display {self.env['DISPLAY']}, JACK server {server}", flush=True)

    def x(self, *cmd):
        return subprocess.run(cmd, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=30).stdout.decode("utf-8", "replace")

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        self.jack_log.close()


def windows(session):
    """(id, name, width, height) of every window, from the tree."""
    out = []
    for line in session.x("xwininfo", "-root", "-tree").splitlines():
        parts = line.split()
        if len(parts) < 2 or not parts[0].startswith("0x") or '"' not in line:
            continue
        name = line.split('"')[1]
        geometry = next((p for p in parts if "x" in p and "+" in p and p[0].isdigit()), None)
        if not geometry:
            continue
        size = geometry.split("+")[0].split("x")
        out.append((parts[0], name, int(size[0]), int(size[1])))
    return out


def find(session, name, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for w in windows(session):
            if w[1] == name and w[2] > 10:
                return w
        time.sleep(0.2)
    return None


def size_of(session, wid):
    out = session.x("xwininfo", "-id", wid)
    values = {}
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Width:") or line.startswith("Height:"):
            key, value = line.split(":")
            values[key] = int(value)
    return values.get("Width"), values.get("Height")


def hinted_size(session, wid):
    """The base size in the window's WM_NORMAL_HINTS, as xprop prints it."""
    for line in session.x("xprop", "-id", wid, "WM_NORMAL_HINTS").splitlines():
        if "base size:" in line:
            numbers = line.split(":")[1].split("by")
            return int(numbers[0]), int(numbers[1])
    return None


def wait_for(condition, timeout=5.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.1)
    return condition()


def run_host(checks, session, work, host, check):
    log_path = os.path.join(work, host + ".log")
    with open(log_path, "w") as log:
        proc = subprocess.Popen([host, URI], env=session.env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT)
    try:
        editor = find(session, "Kiv")
        top = find(session, "Kiv Maximizer")
        if not checks.check(editor is not None and top is not None, f"{host}: the editor opens", log_path):
            return
        editor_id, top_id = editor[0], top[0]
        first = size_of(session, top_id)
        sizes = [(size_of(session, top_id), size_of(session, editor_id))]
        if check:
            checks.check(sizes[0][1] == (512, CLOSED), f"{host}: the editor is 512 x {CLOSED}", sizes[0][1])
        for step, height in enumerate((OPEN, CLOSED, OPEN, CLOSED)):
            session.x("xdotool", "mousemove", "--window", editor_id, "10", "125", "click", "1")
            want_top = (first[0], first[1] + (OPEN - CLOSED if height == OPEN else 0))
            settled = wait_for(lambda: size_of(session, editor_id) == (512, height) and
                               (not check or size_of(session, top_id) == want_top))
            sizes.append((size_of(session, top_id), size_of(session, editor_id)))
            if check:
                what = "opens" if height == OPEN else "closes"
                checks.check(settled, f"{host}: click {step + 1}, the EQ {what}: jalv's window "
                             f"{want_top[0]} x {want_top[1]}, the editor 512 x {height}",
                             f"window {sizes[-1][0][0]} x {sizes[-1][0][1]}, editor {sizes[-1][1][0]} x {sizes[-1][1][1]}")
                checks.check(hinted_size(session, editor_id) == (512, height),
                             f"{host}: click {step + 1}, the size hints say 512 x {height}",
                             hinted_size(session, editor_id))
        print(f"      {host}: window / editor heights " +
              " -> ".join(f"{t[1]} / {e[1]}" for t, e in sizes), flush=True)
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--work")
    args = parser.parse_args()
    bundle = os.path.join(os.path.abspath(args.build), "Kiv_Maximizer.lv2")
    if not os.path.isdir(bundle):
        print(f"{bundle} is missing: build the linux preset first", file=sys.stderr)
        return 1
    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix="kiv-jalv-")
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    shutil.copytree(bundle, os.path.join(work, "lv2", "Kiv_Maximizer.lv2"))
    for tool in ("Xvfb", "jackd", "jalv.gtk3", "xdotool", "xwininfo", "xprop"):
        if not shutil.which(tool):
            print(f"{tool} is not installed", file=sys.stderr)
            return 2
    try:
        session = Session(work)
    except RuntimeError as e:
        print(e, file=sys.stderr)
        return 2
    session.env["LV2_PATH"] = os.path.join(work, "lv2")
    checks = Checks()
    try:
        run_host(checks, session, work, "jalv.gtk3", check=True)
        if shutil.which("jalv.qt5"):
            run_host(checks, session, work, "jalv.qt5", check=False)
    finally:
        session.close()
    print(f"work folder: {work}")
    print("jalv host test: " + ("all checks passed" if checks.failed == 0 else f"{checks.failed} checks FAILED"))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())

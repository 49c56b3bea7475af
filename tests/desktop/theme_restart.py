#!/usr/bin/env python3
"""Applying a theme restarts the desktop program, twice in a row.

The real `tamsu` runs under a virtual display with its own data folders and
port. TAMSU_TEST_APPLY_THEMES makes each instance apply the next theme of the
list through the theme page's own apply step, restart included. Each time the
old process must end, and the new one (started with --after-exit-of <old>)
must answer /api/health and show its login window, with no "启动失败" box.

The first instance is this script's child and is left uncollected until its
successor is up: an ended process whose parent has not collected it yet must
not hold the restart back.

Usage: theme_restart.py <path of tamsu>
Exit 77 (skipped) without Xvfb or xwininfo/xprop.
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

THEMES = ["haiyan", "qingshi"]
# A restart takes about a second; the previous instance is waited for at
# most 20 s, so a wait that does not see it end shows as a time-out here.
STEP_SECONDS = 12


def fail(message):
    raise AssertionError(message)


def wait_for(what, check, seconds=STEP_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_display():
    """Xvfb on a display number it picks itself (no clash with parallel runs)."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as r:
        while not number.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        xvfb.kill()
        fail("Xvfb did not start")
    return xvfb, ":" + number.decode().strip()


def process_state(pid):
    """'R', 'S', 'Z' ..., or None when there is no such process."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rfind(")") + 2]


def ended(pid):
    return process_state(pid) in (None, "Z", "X")


def successor_of(program, pid):
    """The instance started with --after-exit-of <pid>."""
    wanted = [program, "--after-exit-of", str(pid)]
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                args = [a.decode() for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        if args == wanted and not ended(int(entry)):
            return int(entry)
    return None


def health(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/health", timeout=1) as r:
            return r.status == 200
    except OSError:
        return False


def windows(display):
    """(id, title) of every top-level window."""
    out = subprocess.run(["xwininfo", "-root", "-children"], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True).stdout
    # '     0x200006 "塔穗系统": ("tamsu" "塔穗系统")  1280x780+0+0  +0+0'
    return re.findall(r'^\s*(0x[0-9a-f]+) "(.*?)": ', out, re.M)


def window_pid(display, wid):
    out = subprocess.run(["xprop", "-id", wid, "_NET_WM_PID"], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True).stdout
    tail = out.rsplit("=", 1)[-1].strip()
    return int(tail) if tail.isdigit() else None


def viewable(display, wid):
    out = subprocess.run(["xwininfo", "-id", wid], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True).stdout
    return "IsViewable" in out


def login_window_of(display, pid):
    for wid, title in windows(display):
        if title == "塔穗系统" and window_pid(display, wid) == pid and viewable(display, wid):
            return wid
    return None


def refused_start(display):
    return [t for _, t in windows(display) if t == "启动失败"]


def stored_theme(config_home):
    path = os.path.join(config_home, "塔穗系统", "client_settings.json")
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("theme_id")
    except (OSError, ValueError):
        return None


def service_log(env):
    path = os.path.join(env["XDG_DATA_HOME"], "塔穗系统", "data", "local_api.log")
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-4:])
    except OSError:
        return "(no local_api.log)"


def stop(pid):
    if pid is None or ended(pid):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline and not ended(pid):
        time.sleep(0.05)
    if not ended(pid):
        os.kill(pid, signal.SIGKILL)


def run(program):
    program = os.path.abspath(program)
    work = tempfile.mkdtemp(prefix="tamsu-desktop-")
    xvfb = None
    first = None
    started = []
    try:
        xvfb, display = start_display()
        port = free_port()
        config_home = os.path.join(work, "config")
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update({
            "DISPLAY": display,
            "HOME": os.path.join(work, "home"),
            "XDG_DATA_HOME": os.path.join(work, "data"),
            "XDG_CONFIG_HOME": config_home,
            "XDG_RUNTIME_DIR": os.path.join(work, "runtime"),
            "TAMSU_LOCAL_PORT": str(port),
            "TAMSU_BIND_HOST": "127.0.0.1",
            "TAMSU_TEST_APPLY_THEMES": ",".join(THEMES),
        })
        for d in ("home", "runtime"):
            os.makedirs(os.path.join(work, d), mode=0o700)
        log = open(os.path.join(work, "tamsu.log"), "wb")
        began = time.monotonic()
        first = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT, cwd=work)

        old = first.pid
        for theme in THEMES:
            new = wait_for(f"the instance after {old}", lambda: successor_of(program, old))
            started.append(new)
            wait_for(f"instance {old} to end", lambda: ended(old))
            wait_for(f"instance {new} to show its login window",
                     lambda: refused_start(display) or login_window_of(display, new))
            if refused_start(display):
                fail(f"instance {new} could not start its service:\n" + service_log(env))
            if not health(port):
                fail(f"instance {new} shows its window but /api/health does not answer")
            if ended(new):
                fail(f"instance {new} ended")
            if stored_theme(config_home) != theme:
                fail(f"stored theme is {stored_theme(config_home)!r}, expected {theme!r}")
            print(f"{theme}: {old} ended, {new} serves and shows its login window "
                  f"({time.monotonic() - began:.1f} s)")
            if old == first.pid:
                # Collected only now: the successor came up past a zombie.
                if first.wait() != 0:
                    fail(f"the first instance ended with status {first.returncode}")
            old = new

        # The last instance was given no theme: it stays.
        time.sleep(1)
        if successor_of(program, old) or ended(old) or not login_window_of(display, old):
            fail("the last instance restarted again or went away")
        print(f"ok: two restarts in {time.monotonic() - began:.1f} s")
        return 0
    finally:
        for pid in started:
            stop(pid)
        if first and first.poll() is None:
            first.kill()
            first.wait()
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xwininfo", "xprop"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is not installed (scripts/install-deps.sh installs it)")
            return 77
    try:
        return run(sys.argv[1])
    except AssertionError as e:
        print("FAILED:", e)
        return 1


if __name__ == "__main__":
    sys.exit(main())

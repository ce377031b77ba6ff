#!/usr/bin/env python3
"""Alt+X while the scheduled update check waits on a server that never answers:
the time from the key press until velmora has ended, with a real X server (Xvfb)
and real key events (XTEST).

    bench/window_quit.py [BUILD_DIR] [ROUNDS]

Each round starts the window with a check due, answers its question with Enter
(Yes), waits until the silent server has the connection, then presses Alt+X."""
import ctypes
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
GIVE_UP = 60.0

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def press(display, *names):
    """Presses the keys in order and lets them go in reverse, as a chord."""
    codes = [x11.XKeysymToKeycode(display, x11.XStringToKeysym(n.encode())) for n in names]
    for c in codes:
        xtst.XTestFakeKeyEvent(display, c, 1, 0)
    for c in reversed(codes):
        xtst.XTestFakeKeyEvent(display, c, 0, 0)
    x11.XFlush(display)


def free_display():
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise SystemExit("no free X display number")


def one_round(home, display_name, display):
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    port = server.getsockname()[1]
    runtime = tempfile.mkdtemp(prefix="velmora-run-", dir=home)
    os.chmod(runtime, 0o700)
    os.makedirs(runtime + "/config/Varnello/velmora")
    with open(runtime + "/config/Varnello/velmora/config.ini", "w") as f:
        f.write("[General]\r\nUpdate Range=0\r\nUpdate Date=0\r\n[Window]\r\nX=100\r\nY=100\r\n")  # a daily check, due
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", DISPLAY=display_name, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=runtime + "/config", VELMORA_SITE=f"http://127.0.0.1:{port}")
    p = subprocess.Popen([BUILD + "/velmora"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        server.settimeout(0.25)
        client = None
        deadline = time.monotonic() + 30
        while client is None and time.monotonic() < deadline:
            press(display, "Return")  # Yes to the question, once it stands
            try:
                client, _ = server.accept()
            except socket.timeout:
                pass
        if client is None:
            raise SystemExit("the window never asked the site")
        time.sleep(0.3)  # the box has gone
        # Without a window manager nothing hands the keyboard back once the box
        # has gone: a click on a blank part of the window (stored at 100, 100,
        # 510 x 260) gives it the focus, as a user would.
        xtst.XTestFakeMotionEvent(display, -1, 300, 320, 0)
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        x11.XFlush(display)
        time.sleep(0.3)
        begin = time.monotonic()
        press(display, "Alt_L", "x")
        try:
            p.wait(GIVE_UP)
            return time.monotonic() - begin
        except subprocess.TimeoutExpired:
            return None
        finally:
            client.close()
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        server.close()
        shutil.rmtree(runtime, ignore_errors=True)


def main():
    number = free_display()
    xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        display = None
        for _ in range(200):
            display = x11.XOpenDisplay(f":{number}".encode())
            if display:
                break
            time.sleep(0.05)
        if not display:
            raise SystemExit("Xvfb did not start")
        with tempfile.TemporaryDirectory(prefix="velmora-bench-") as home:
            times = [one_round(home, f":{number}", display) for _ in range(ROUNDS)]
        x11.XCloseDisplay(display)
    finally:
        xvfb.terminate()
        xvfb.wait()
    print(f"Alt+X while the update check waits on a silent server, {ROUNDS} rounds, build {BUILD}")
    ended = [t for t in times if t is not None]
    if ended:
        print(f"  ended after: median {statistics.median(ended) * 1000:.0f} ms, max {max(ended) * 1000:.0f} ms"
              f"  (target: within 1000 ms)")
    if len(ended) < len(times):
        print(f"  {len(times) - len(ended)} of {len(times)} rounds still running after {GIVE_UP:.0f} s")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Window start with ten large theme packages beside the shipped theme, against
the shipped theme alone: the time from the start of velmora until its window
shows and listens for hand-overs (its socket appears), on the offscreen platform.

    bench/window_start.py [BUILD_DIR] [ROUNDS]

The build's executable, modules, manual and shipped theme are copied into a
private folder (the theme folder is the one beside the executable), once with
gfx/ as shipped and once with ten 30 MB packages added. Rounds alternate between
the two, and the medians and their difference are printed."""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 15
PACKAGES = 10
PACKAGE_BYTES = 30 * 1024 * 1024


def layout(folder, extra_packages):
    """A copy of the build's program files in `folder`; returns the executable."""
    os.makedirs(folder + "/gfx")
    for name in os.listdir(BUILD):
        if name == "velmora" or (name.startswith("velmora-") and name.endswith(".so")):
            shutil.copy2(os.path.join(BUILD, name), folder)
    for name in os.listdir(BUILD + "/gfx"):
        if name.endswith(".zip"):
            shutil.copy2(os.path.join(BUILD, "gfx", name), folder + "/gfx")
    for i in range(extra_packages):
        # A real theme: theme.cfg first, then pictures that do not compress,
        # within the reader's bounds (4 MiB an entry, 32 MiB in all).
        with zipfile.ZipFile(f"{folder}/gfx/large{i:02}.zip", "w", zipfile.ZIP_STORED) as z:
            z.writestr("theme.cfg", f"[Theme]\r\nName=Large {i}\r\n[Icons]\r\nNew=big\r\n")
            left, n = PACKAGE_BYTES, 0
            while left > 0:
                part = min(left, 3 * 1024 * 1024 + 512 * 1024)
                z.writestr(f"big_{n}.png", os.urandom(part))
                left -= part
                n += 1
    return folder + "/velmora"


def start_time(executable, home):
    runtime = tempfile.mkdtemp(prefix="velmora-run-", dir=home)
    os.chmod(runtime, 0o700)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=runtime + "/config", VELMORA_SITE="http://127.0.0.1:9")
    os.makedirs(runtime + "/config/Varnello/velmora")
    with open(runtime + "/config/Varnello/velmora/config.ini", "w") as f:
        f.write("[General]\r\nUpdate Range=5\r\n")
    socket = os.path.join(runtime, "Varnello TGA to JPG 2.8.socket")
    begin = time.perf_counter()
    p = subprocess.Popen([executable], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not os.path.exists(socket):
        if p.poll() is not None:
            raise SystemExit(f"{executable} ended before its window showed ({p.returncode})")
        time.sleep(0.0005)
    elapsed = time.perf_counter() - begin
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(30)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    shutil.rmtree(runtime, ignore_errors=True)
    return elapsed


def main():
    with tempfile.TemporaryDirectory(prefix="velmora-bench-") as home:
        shipped = layout(home + "/shipped", 0)
        crowded = layout(home + "/crowded", PACKAGES)
        times = {"shipped theme": [], f"{PACKAGES} packages of 30 MB": []}
        for name, exe in zip(times, (shipped, crowded)):
            start_time(exe, home)  # warm-up: the page cache holds every file
        for _ in range(ROUNDS):
            for name, exe in zip(times, (shipped, crowded)):
                times[name].append(start_time(exe, home))
        base = statistics.median(times["shipped theme"])
        print(f"window start, {ROUNDS} rounds, build {BUILD}")
        for name, values in times.items():
            median = statistics.median(values)
            print(f"  {name:24} median {median * 1000:7.1f} ms  min {min(values) * 1000:7.1f} ms"
                  f"  +{(median - base) * 1000:6.1f} ms  {median / base:5.2f}x")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times the desktop window's own run of a folder against `velmora -i FOLDER` on
the same files: 100 files of 1000 x 750 and 8 of 8000 x 6000. The window runs on
a virtual X server (Xvfb): it is started as `velmora FOLDER`, F5 is pressed with
xdotool, and its time runs from the key press until the last JPEG is on disk. The
command line is timed as a whole process. Both use the default settings and write
beside the inputs. Prints medians and the ratio the window is held to."""
import glob, os, shutil, signal, statistics, subprocess, sys, tempfile, time

from benchlib import check_output, make_set

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
RUNS = int(os.environ.get("RUNS", "3"))
SETS = [(1000, 750, 100), (8000, 6000, 8)][:int(os.environ.get("SETS", "2"))]
VELMORA = os.path.join(BUILD, "velmora")


def clear(folder):
    for jpeg in glob.glob(os.path.join(folder, "*.jpg")):
        os.remove(jpeg)


def start_display():
    """An Xvfb of our own; tried again when it gives up (servers started at
    once may pick the same number) or does not take clients."""
    for attempt in range(5):
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = os.read(read_end, 16).decode().strip()
        os.close(read_end)
        display = ":" + number
        for _ in range(600):
            if not number or server.poll() is not None:
                break
            if subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=display),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                return server, display
            time.sleep(0.1)
        server.terminate()
        server.wait(30)
        time.sleep(0.5 + attempt)
    raise SystemExit("Xvfb did not start")


def time_command(folder, count, env):
    clear(folder)
    start = time.perf_counter()
    subprocess.run([VELMORA, "-q", "-i", folder], env=env, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if len(glob.glob(os.path.join(folder, "*.jpg"))) != count:
        raise SystemExit("velmora -i FOLDER did not write every file")
    return wall


def time_window(folder, count, env):
    clear(folder)
    window = subprocess.Popen([VELMORA, folder], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Varnello TGA to JPG",
                        "windowfocus", "--sync"], env=env, check=True, stdout=subprocess.DEVNULL, timeout=60)
        time.sleep(0.5)  # the window settles; the clock starts with the key
        start = time.perf_counter()
        subprocess.run(["xdotool", "key", "F5"], env=env, check=True, timeout=30)
        deadline = start + 600
        while len(glob.glob(os.path.join(folder, "*.jpg"))) < count:
            if time.perf_counter() > deadline or window.poll() is not None:
                raise SystemExit("the window did not convert every file: " + window.stderr.read().decode()[:500])
            time.sleep(0.005)
        return time.perf_counter() - start
    finally:
        window.send_signal(signal.SIGTERM)
        window.wait(60)


def main():
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            raise SystemExit(f"needs {tool}")
    if "--no-setup" not in sys.argv:
        subprocess.run([os.path.join(ROOT, "scripts", "build"), "build"], check=True)
    work = tempfile.mkdtemp(prefix="velmora-bench-window-")
    os.makedirs(os.path.join(work, "runtime"), mode=0o700)
    server, display = start_display()
    env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "runtime"), XDG_CONFIG_HOME=os.path.join(work, "config"),
               DISPLAY=display, QT_QPA_PLATFORM="xcb", VELMORA_SITE="http://127.0.0.1:9")
    try:
        print(f"processor cores: {os.cpu_count()}, load average at start: {os.getloadavg()[0]:.1f}")
        for w, h, count in SETS:
            folder = make_set(BUILD, work, w, h, count)
            # Warm-up, and the two faces must write the same bytes.
            time_command(folder, count, env)
            command_bytes = check_output("velmora -i FOLDER", os.path.join(folder, "f000.jpg"), (w, h))
            time_window(folder, count, env)
            window_bytes = check_output("window", os.path.join(folder, "f000.jpg"), (w, h))
            if window_bytes != command_bytes:
                raise SystemExit(f"the window wrote {window_bytes} bytes, the command line {command_bytes}")
            command, window = [], []
            for _ in range(RUNS):
                command.append(time_command(folder, count, env))
                window.append(time_window(folder, count, env))
            c, g = statistics.median(command), statistics.median(window)
            print(f"{count} files of {w} x {h}, median of {RUNS} runs:")
            print(f"  velmora -i FOLDER   {c:8.3f} s   (runs: {', '.join(f'{t:.3f}' for t in command)})")
            print(f"  window, F5 to last  {g:8.3f} s   (runs: {', '.join(f'{t:.3f}' for t in window)})")
            print(f"  window / command    {g / c:8.2f}     (target <= 1.10)")
        print(f"load average at end: {os.getloadavg()[0]:.1f}")
    finally:
        server.terminate()
        server.wait(30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

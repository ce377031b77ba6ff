#!/usr/bin/env python3
"""Times the preview window's update: for photo-like Targa files of 1000 x 750,
4000 x 3000 and 8000 x 6000, the time from an edit in the open preferences
dialog to the new picture painted (wall time, and the processor time all
threads of the program spent on it, which is what it takes on an otherwise idle
machine), to its PSNR shown (the byte count comes with the picture), and the
longest time the GUI thread stayed away from its event loop. Two kinds of settings: "text", a text watermark
whose X offset is typed (at the default quality), and "plain", with no overlay,
whose JPEG quality is set.
Beside each, a command-line conversion of the same file with the same
settings (median of RUNS) as the yardstick. Targets: 1000 x 750 within 100
ms, 4000 x 3000 within 400 ms, 8000 x 6000 no slower than the command line,
the GUI thread never busy beyond 20 ms; the preview's peak memory for 8000 x
6000 within 200 MB streamed and 400 MB with the watermark, and what it keeps
after closing within 20 MiB.
RUNS (5) updates per size; SIZES limits the sizes ("1000x750 4000x3000"); MODES
the kinds of settings ("text plain"); BUILD names the build folder (default
build; SKIP_BUILD=1 builds only what the bench runs). Runs under a virtual X server when xvfb-run is present, else on Qt's
offscreen platform."""
import os, shutil, statistics, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, os.environ.get("BUILD", "build"))
RUNS = int(os.environ.get("RUNS", "5"))
SIZES = os.environ.get("SIZES", "1000x750 4000x3000 8000x6000").split()
MODES = os.environ.get("MODES", "text plain").split()
TARGETS = {"1000x750": 100, "4000x3000": 400}
BUSY_TARGET = 20
# The preview's memory above the window's own, at its peak for 8000 x 6000 and
# once it has closed.
PEAK_TARGET_MIB = {"text": 400 * 1000 * 1000 / 2**20, "plain": 200 * 1000 * 1000 / 2**20}
KEPT_TARGET_MIB = 20
ARGS = {"text": ["--wm-text=%filename% %width%x%height%", "--wm-font-size=28", "--wm-back-opacity=120"],
        "plain": []}


def run_mode(mode, files, work, env):
    failed = False
    cli = {}
    for size, path in zip(SIZES, files):
        times = []
        for _ in range(RUNS):
            start = time.perf_counter()
            subprocess.run([os.path.join(BUILD, "velmora"), "-q", "-i", path, "-o", work] + ARGS[mode], env=env, check=True,
                           stdout=subprocess.DEVNULL)
            times.append(time.perf_counter() - start)
        cli[size] = statistics.median(times) * 1000

    cmd = [os.path.join(BUILD, "bench_preview_latency"), str(RUNS), mode] + files
    if shutil.which("xvfb-run"):
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"] + cmd
    else:
        env = dict(env, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run(cmd, env=env, check=True, stdout=subprocess.PIPE, text=True).stdout
    what = "a text watermark offset change" if mode == "text" else "a JPEG quality change"
    print(f"Preview update after {what}, median of {RUNS} ({os.cpu_count()} cores)")
    load = os.getloadavg()[0]
    print(f"system load {load:.1f}; GUI busy: the longest stretch away from the event loop, wall and the thread's own CPU")
    print(f"{'input':<12} {'open ms':>8} {'picture ms':>11} {'CPU ms':>7} {'PSNR ms':>9} {'GUI busy ms':>12} "
          f"{'GUI CPU ms':>11} "
          f"{'convert ms':>11} {'picture/convert':>16} {'peak MiB':>9} {'kept MiB':>9}  target")
    for line, size in zip(out.splitlines()[1:], SIZES):
        label, opened, picture, picture_cpu, measured, busy, cpu, peak, kept = line.split()
        picture, busy, cpu = float(picture), float(busy), float(cpu)
        target = TARGETS.get(size)
        verdict = "-" if target is None else (f"<= {target} ms ok" if picture <= target else f"<= {target} ms OVER")
        if cpu > BUSY_TARGET:
            verdict += f", GUI CPU OVER {BUSY_TARGET} ms"
        if size == "8000x6000" and float(peak) > PEAK_TARGET_MIB[mode]:
            verdict += f", peak OVER {PEAK_TARGET_MIB[mode]:.0f} MiB"
        if size == "8000x6000" and picture > cli[size]:
            verdict += ", slower than the command line OVER"
        if float(kept) > KEPT_TARGET_MIB:
            verdict += f", kept OVER {KEPT_TARGET_MIB} MiB"
        failed |= "OVER" in verdict
        print(f"{size:<12} {float(opened):8.0f} {picture:11.0f} {float(picture_cpu):7.0f} {float(measured):9.0f} "
              f"{busy:12.1f} {cpu:11.1f} "
              f"{cli[size]:11.0f} "
              f"{picture / cli[size]:16.2f} {float(peak):9.0f} {float(kept):9.0f}  {verdict}")
    return failed


def main():
    if not os.environ.get("SKIP_BUILD"):
        subprocess.run([os.path.join(ROOT, "scripts", "setup"), "build", "gui"], check=True)
        subprocess.run([os.path.join(ROOT, "scripts", "build"), os.path.relpath(BUILD, ROOT)], check=True)
    subprocess.run(["cmake", "--build", BUILD, "--target", "bench_preview_latency", "bench_make_tga", "velmora"],
                   check=True)
    work = tempfile.mkdtemp(prefix="velmora-bench-preview-")
    os.mkdir(os.path.join(work, "runtime"), 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "runtime"), XDG_CONFIG_HOME=work)
    files = []
    for size in SIZES:
        w, h = size.split("x")
        path = os.path.join(work, f"photo{size}.tga")
        subprocess.run([os.path.join(BUILD, "bench", "bench_make_tga"), w, h, path], check=True)
        files.append(path)

    failed = False
    for mode in MODES:
        failed |= run_mode(mode, files, work, env)
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

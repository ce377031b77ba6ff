#!/usr/bin/env python3
"""Lands 1920 x 1080 frames at a steady rate in a folder that `velmora --watch`
keeps converted, and prints the latency from each frame's close to its JPEG,
and how much of it lies beyond the conversion's own time (held to a median of
50 ms or less). The conversion's own time is that of one frame in a folder run,
from the difference of runs over 1 and over COUNT frames.

Environment: COUNT frames (40), RATE frames per second (4), JOBS (0)."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
VELMORA = os.path.join(BUILD, "velmora")
COUNT = int(os.environ.get("COUNT", "40"))
RATE = float(os.environ.get("RATE", "4"))
JOBS = os.environ.get("JOBS", "0")
W, H = 1920, 1080


def folder_run_seconds(work, frame, count):
    """Median wall time of a folder run over `count` copies of the frame."""
    folder = os.path.join(work, f"run{count}")
    os.makedirs(folder)
    for i in range(count):
        shutil.copyfile(frame, os.path.join(folder, f"f{i:03d}.tga"))
    times = []
    for _ in range(3):
        out = tempfile.mkdtemp(dir=work)
        start = time.perf_counter()
        subprocess.run([VELMORA, "-q", "-i", folder, "-o", out, f"--jobs={JOBS}"], check=True)
        times.append(time.perf_counter() - start)
        shutil.rmtree(out)
    shutil.rmtree(folder)
    return statistics.median(times)


def wait_for(path, deadline):
    while not os.path.exists(path):
        if time.perf_counter() > deadline:
            raise SystemExit(f"no JPEG at {path} within the time allowed")
        time.sleep(0.0005)
    return time.perf_counter()


def main():
    work = tempfile.mkdtemp(prefix="velmora-watch-bench-")
    try:
        frame = os.path.join(work, "frame.tga")
        subprocess.run([os.path.join(BUILD, "bench", "bench_make_tga"), str(W), str(H), frame], check=True)
        data = open(frame, "rb").read()
        one = folder_run_seconds(work, frame, 1)
        many = folder_run_seconds(work, frame, 10)
        own = (many - one) / 9

        src, dst = os.path.join(work, "in"), os.path.join(work, "out")
        os.makedirs(src)
        os.makedirs(dst)
        watcher = subprocess.Popen([VELMORA, "-i", src, "-o", dst, "--watch", f"--jobs={JOBS}"],
                                   stdout=subprocess.PIPE, text=True)
        for line in watcher.stdout:
            if line.startswith("Watching: "):
                break
        latencies = []
        start = time.perf_counter()
        for i in range(COUNT):
            time.sleep(max(0.0, start + i / RATE - time.perf_counter()))
            with open(os.path.join(src, f"f{i:03d}.tga"), "wb") as f:
                f.write(data)
            closed = time.perf_counter()
            latencies.append(wait_for(os.path.join(dst, f"f{i:03d}.jpg"), closed + 30) - closed)
        peak = 0
        with open(f"/proc/{watcher.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    peak = int(line.split()[1]) // 1024
        watcher.terminate()
        code = watcher.wait(60)
        load = open("/proc/loadavg").read().split()[:3]
        median = statistics.median(latencies)
        print(f"{COUNT} frames of {W} x {H} at {RATE:g}/s, --jobs={JOBS}; load {' '.join(load)}")
        print(f"conversion's own time (folder run, per frame): {own * 1000:.1f} ms")
        print(f"close to JPEG: median {median * 1000:.1f} ms, 90th percentile "
              f"{sorted(latencies)[int(len(latencies) * 0.9)] * 1000:.1f} ms, max {max(latencies) * 1000:.1f} ms")
        print(f"beyond the conversion: median {(median - own) * 1000:.1f} ms (target <= 50 ms)")
        print(f"watcher peak memory {peak} MiB; exit status on SIGTERM {code}")
        return 0 if code == 0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

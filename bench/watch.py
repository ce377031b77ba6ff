#!/usr/bin/env python3
"""Lands 1920 x 1080 frames at a steady rate in a folder that `velmora --watch`
keeps converted, and prints the latency from each frame's close to its JPEG,
and how much of it lies beyond the conversion's own time (held to a median of
50 ms or less). The conversion's own time is that of one frame in a warm
process: one-worker folder runs over 11 frames and over 1, per frame.

Environment: COUNT frames (40), RATE frames per second (4), JOBS (0).

SOAK=N instead lands N small frames (64 x 48) in groups of 100 as fast as they
are converted, deleting each frame and its JPEG once done, and prints the
watcher's memory after the first 1,000 and its peak at the end (held to within
16 MiB of the first figure at N = 100,000)."""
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


def run_seconds(work, folder):
    """Median wall time of a one-worker run over `folder`."""
    times = []
    for _ in range(3):
        out = tempfile.mkdtemp(dir=work)
        start = time.perf_counter()
        subprocess.run([VELMORA, "-q", "-i", folder, "-o", out, "--jobs=1"], check=True)
        times.append(time.perf_counter() - start)
        shutil.rmtree(out)
    return statistics.median(times)


def own_time(work, frame):
    """One frame's conversion in a warm process: the difference of one-worker
    folder runs over 11 frames and over 1, per frame. A landed frame is
    converted alone, by one worker, in the watcher's warm process."""
    seconds = {}
    for count in (1, 11):
        folder = os.path.join(work, f"run{count}")
        os.makedirs(folder)
        for i in range(count):
            shutil.copyfile(frame, os.path.join(folder, f"f{i:02d}.tga"))
        seconds[count] = run_seconds(work, folder)
        shutil.rmtree(folder)
    return (seconds[11] - seconds[1]) / 10


def wait_for(path, deadline):
    while not os.path.exists(path):
        if time.perf_counter() > deadline:
            raise SystemExit(f"no JPEG at {path} within the time allowed")
        time.sleep(0.0005)
    return time.perf_counter()


def status_mib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0


def soak(work, count):
    src, dst = os.path.join(work, "in"), os.path.join(work, "out")
    os.makedirs(src)
    os.makedirs(dst)
    w, h = 64, 48
    frame = bytes([0, 0, 2] + [0] * 9) + w.to_bytes(2, "little") + h.to_bytes(2, "little") + bytes([24, 0])
    frame += bytes(i * 7 & 0xFF for i in range(w * h * 3))
    watcher = subprocess.Popen([VELMORA, "-i", src, "-o", dst, "--watch", f"--jobs={JOBS}"],
                               stdout=subprocess.PIPE, text=True)
    for line in watcher.stdout:
        if line.startswith("Watching: "):
            break
    # Its lines are read and dropped, so that the pipe never fills.
    drain = subprocess.Popen(["cat"], stdin=watcher.stdout, stdout=subprocess.DEVNULL)
    start, first = time.perf_counter(), 0
    for group in range(0, count, 100):
        names = [f"f{i}" for i in range(group, min(group + 100, count))]
        for name in names:
            with open(os.path.join(src, name + ".tga"), "wb") as f:
                f.write(frame)
        for name in names:
            jpeg = os.path.join(dst, name + ".jpg")
            wait_for(jpeg, time.perf_counter() + 60)
            os.remove(os.path.join(src, name + ".tga"))
            os.remove(jpeg)
        if group + 100 == 1000:
            first = status_mib(watcher.pid, "VmRSS")
    seconds = time.perf_counter() - start
    peak = status_mib(watcher.pid, "VmHWM")
    watcher.terminate()
    code = watcher.wait(60)
    drain.wait(10)
    load = open("/proc/loadavg").read().split()[:3]
    print(f"soak: {count} frames of {w} x {h} landed and deleted in {seconds:.0f} s "
          f"({count / seconds:.0f} per second), --jobs={JOBS}; load {' '.join(load)}")
    print(f"watcher memory after 1,000 frames {first:.1f} MiB, peak at the end {peak:.1f} MiB "
          f"(+{peak - first:.1f} MiB; held to 16); exit status on SIGTERM {code}")
    return 0 if code == 0 and peak - first <= 16 else 1


def main():
    work = tempfile.mkdtemp(prefix="velmora-watch-bench-")
    try:
        if os.environ.get("SOAK"):
            return soak(work, int(os.environ["SOAK"]))
        frame = os.path.join(work, "frame.tga")
        subprocess.run([os.path.join(BUILD, "bench", "bench_make_tga"), str(W), str(H), frame], check=True)
        data = open(frame, "rb").read()
        own = own_time(work, frame)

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
        print(f"conversion's own time (one frame in a warm one-worker run): {own * 1000:.1f} ms")
        print(f"close to JPEG: median {median * 1000:.1f} ms, 90th percentile "
              f"{sorted(latencies)[int(len(latencies) * 0.9)] * 1000:.1f} ms, max {max(latencies) * 1000:.1f} ms")
        print(f"beyond the conversion: median {(median - own) * 1000:.1f} ms (target <= 50 ms)")
        print(f"watcher peak memory {peak} MiB; exit status on SIGTERM {code}")
        return 0 if code == 0 else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

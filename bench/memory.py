#!/usr/bin/env python3
"""Memory benchmark: each file's planned peak against the peak measured.

For a table of settings at 1000 x 750 and 8000 x 6000 (photo-like 24-bit TGA),
runs velmora -d under /usr/bin/time -v, reads the planned peak from its debug
line on standard error and prints it beside the measured maximum resident size.
The plan counts the file's own buffers; what the process holds without an image
(code, libraries) is measured once with a 16 x 16 file and added. A case whose
prediction is off by more than 25 % is marked.

Then the limit case: four 8000 x 6000 files resized to 150 % in a v1 memory
control group limited to 1100 MB, with one worker per core: all must be
converted with exit 0 (needs root and a v1 memory hierarchy; skipped otherwise).

Usage: bench/memory.py [--build build] [--keep]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from benchlib import measure

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZES = [(1000, 750), (8000, 6000)]
PERCENT = ["--width-unit=percent", "--height-unit=percent"]
CASES = [
    ("plain", []),
    ("resize 24 % Lanczos", ["--width=24", "--height=24", "--resize-algorithm=lanczos"] + PERCENT),
    ("flip and grey", ["--flip-horizontal", "--greyscale"]),
    ("resize 150 %", ["--width=150", "--height=150"] + PERCENT),
    ("rotation 45", ["--rotation=45"]),
    ("rotation 30", ["--rotation=30"]),
    ("rotation 90", ["--rotation=90"]),
    ("optimized", ["--jpg-save-as=optimized"]),
    ("progressive", ["--jpg-save-as=progressive"]),
]
PLANNED = re.compile(r"planned peak (\d+) MiB")


def convert(velmora, src, out, options, env, preexec=None):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    cmd = [velmora, "-d", "-i", src, "-o", out] + options
    if preexec is None:
        return measure(cmd, env)
    p = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, preexec_fn=preexec)
    return p.returncode, 0, 0, p.stderr.decode(errors="replace")


def limit_case(velmora, make_tga, work, env):
    hierarchy = "/sys/fs/cgroup/memory"
    group = os.path.join(hierarchy, f"velmora-bench-{os.getpid()}")
    try:
        os.mkdir(group)
    except OSError as e:
        print(f"\nlimit case skipped: no v1 memory control group can be made under {hierarchy} ({e.strerror})")
        return
    try:
        with open(os.path.join(group, "memory.limit_in_bytes"), "w") as f:
            f.write(str(1100 * 1000 * 1000))
        folder = os.path.join(work, "four")
        os.makedirs(folder)
        src = os.path.join(work, "photo8000.tga")
        for i in range(4):
            os.link(src, os.path.join(folder, f"f{i}.tga"))
        out = os.path.join(work, "four-out")
        procs = os.path.join(group, "cgroup.procs")

        def join():
            with open(procs, "w") as f:
                f.write("0")

        rc, _, _, err = convert(velmora, folder, out, ["--width=150", "--height=150"] + PERCENT, env, join)
        written = len(os.listdir(out))
        with open(os.path.join(group, "memory.max_usage_in_bytes")) as f:
            peak = int(f.read()) / 1e6
        print(f"\nfour 8000 x 6000 at 150 % in 1100 MB: exit {rc}, {written} of 4 converted, group peak {peak:.0f} MB"
              + ("" if rc == 0 and written == 4 else "   <-- FAILED"))
        workers = re.search(r"\d+ workers, [^\n]*", err)
        if workers:
            print("  " + workers.group(0))
    finally:
        os.rmdir(group)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    velmora = os.path.join(args.build, "velmora")
    make_tga = os.path.join(args.build, "bench", "bench_make_tga")
    work = tempfile.mkdtemp(prefix="velmora-bench-memory-")
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_RUNTIME_DIR=work)
    try:
        tiny = os.path.join(work, "tiny.tga")
        subprocess.run([make_tga, "16", "16", tiny], check=True)
        rc, _, base_kib, err = convert(velmora, tiny, os.path.join(work, "out"), [], env)
        if rc != 0:
            sys.exit(f"velmora failed on a 16 x 16 file: {err}")
        base = base_kib / 1024
        print(f"process without an image: {base:.1f} MiB")
        print(f"{'case':<22}{'size':>12}{'path':>11}{'planned':>10}{'measured':>10}{'ratio':>8}")
        worst = 0.0
        for w, h in SIZES:
            src = os.path.join(work, f"photo{w}.tga")
            subprocess.run([make_tga, str(w), str(h), src], check=True)
            for name, options in CASES:
                rc, _, kib, err = convert(velmora, src, os.path.join(work, "out"), options, env)
                planned = PLANNED.search(err)
                if rc != 0 or not planned:
                    sys.exit(f"{name} at {w} x {h} failed (exit {rc}): {err.strip()[:500]}")
                path = "streamed" if "streamed," in err else "full"
                predicted = int(planned.group(1)) + base
                measured = kib / 1024
                ratio = predicted / measured
                worst = max(worst, abs(ratio - 1))
                mark = "" if abs(ratio - 1) <= 0.25 else "   <-- off by more than 25 %"
                print(f"{name:<22}{f'{w}x{h}':>12}{path:>11}{predicted:>10.0f}{measured:>10.0f}{ratio:>8.2f}{mark}")
        print(f"largest deviation: {worst * 100:.0f} %")
        limit_case(velmora, make_tga, work, env)
    finally:
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times the overlays against the plain conversion of the same photo-like Targa
at each size of SIZES (default 1000x750,4000x3000,8000x6000): velmora with a
solid frame and a text watermark, both streamed, must cost at most the budget
of that size times the plain (streamed) run; the same run through the full
pipeline is shown beside it. Medians of RUNS (5) interleaved runs after one
warm-up round that checks each output, with peak memory from /usr/bin/time -v.
BUILD names the build folder (default build)."""
import os, statistics, subprocess, sys, tempfile

from benchlib import print_ratio_table, run_interleaved

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, os.environ.get("BUILD", "build"))
RUNS = int(os.environ.get("RUNS", "5"))
SIZES = [tuple(int(n) for n in s.split("x")) for s in os.environ.get("SIZES", "1000x750,4000x3000,8000x6000").split(",")]
# Small pictures pay the font and module start-up; large ones only the rows.
BUDGETS = {(1000, 750): 1.5, (4000, 3000): 1.3, (8000, 6000): 1.1}

FRAME = ["--fr-solid-left=40", "--fr-solid-right=40", "--fr-solid-top=40", "--fr-solid-bottom=60",
         "--fr-solid-top-color=203040", "--fr-solid-bottom-color=203040", "--fr-solid-opacity=220"]
TEXT = ["--wm-text=%filename% %width%x%height%%eol%(c) Varnello", "--wm-font-size=28", "--wm-text-antialiasing",
        "--wm-back-opacity=120", "--wm-text-padding=8", "--wm-text-boundary=frame"]



def main():
    subprocess.run([os.path.join(ROOT, "scripts", "setup"), "build"], check=True)
    subprocess.run([os.path.join(ROOT, "scripts", "build"), os.path.relpath(BUILD, ROOT)], check=True)
    failed = False
    for width, height in SIZES:
        failed |= not bench_size(width, height)
    return 1 if failed else 0


def bench_size(width, height):
    work = tempfile.mkdtemp(prefix="velmora-bench-overlay-")
    env = dict(os.environ, XDG_RUNTIME_DIR=work, XDG_CONFIG_HOME=work)
    src = os.path.join(work, "photo.tga")
    subprocess.run([os.path.join(BUILD, "bench", "bench_make_tga"), str(width), str(height), src], check=True)
    logo = os.path.join(work, "logo.bmp")
    with open(logo, "wb") as f:  # a 300 x 120 24-bit BMP of mid grey
        row = bytes([128, 128, 128]) * 300
        size = 54 + len(row) * 120
        f.write(b"BM" + size.to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little"))
        f.write((40).to_bytes(4, "little") + (300).to_bytes(4, "little") + (120).to_bytes(4, "little"))
        f.write((1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(24))
        f.write(row * 120)
    base = [os.path.join(BUILD, "velmora"), "-q", "-i", src, "-o", work]
    full = ["env", "VELMORA_FULL_PIPELINE=1"] + base
    cases = [
        ("plain", base),
        ("frame", base + FRAME),
        ("text", base + TEXT),
        ("frame + text", base + FRAME + TEXT),
        ("frame + picture", base + FRAME + ["--wm-image=" + logo, "--wm-image-opacity=128"]),
        ("frame + text, full path", full + FRAME + TEXT),
    ]
    output = os.path.join(work, "photo.jpg")
    results, sizes = run_interleaved([(name, cmd, output, (width, height)) for name, cmd in cases], RUNS, env)
    print_ratio_table(f"{width} x {height} 24-bit Targa -> JPEG, median of {RUNS} runs after one warm-up", results,
                      "plain", "case", sizes)
    plain = statistics.median(t for t, _ in results["plain"])
    ratio = statistics.median(t for t, _ in results["frame + text"]) / plain
    budget = BUDGETS.get((width, height), 1.3)
    verdict = "within" if ratio <= budget else "OVER"
    print(f"\nframe + text costs {ratio:.3f} x the plain conversion: {verdict} the budget of {budget}")
    return ratio <= budget


if __name__ == "__main__":
    sys.exit(main())

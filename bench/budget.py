#!/usr/bin/env python3
"""Times a byte limit (--jpg-max-size) against one plain conversion at the
quality the limit chose, and against ImageMagick's -define jpeg:extent (a
search of whole encodes) for the same limit, on generated photo-like Targa
files: medians of N runs after one warm-up round that also checks every
output, with peak memory (max RSS from /usr/bin/time -v).

The limit is the size of the plain file at quality 60, less one byte, so that
the answer lies mid-range (59 or near it). Targets: the limit costs at most
2.5 times the plain conversion, at most half of ImageMagick's time, and the
streamed run peaks under 32 MiB. Quote the figures with the load (uptime)."""
import os, re, statistics, subprocess, sys, tempfile

from benchlib import print_ratio_table, run_interleaved

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
VELMORA = os.path.join(BUILD, "velmora")
RUNS = int(os.environ.get("RUNS", "5"))
SIZES = [(int(w), int(h)) for w, h in (size.split("x") for size in
         os.environ.get("SIZES", "8000x6000,1000x750").split(","))]
SET_QUALITY = 95
PROBE_QUALITY = 60


def plain(src, folder, quality, env, extra=()):
    """Converts `src` at `quality` into `folder`; returns the file's size."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run([VELMORA, "-q", "-i", src, "-o", folder, f"--jpg-quality={quality}", "--jpg-chroma=none",
                    *extra], env=env, check=True)
    return os.path.getsize(os.path.join(folder, os.path.basename(src)[:-4] + ".jpg"))


def chosen_quality(src, folder, limit, env):
    """The quality velmora chooses under `limit` (its -d line)."""
    os.makedirs(folder, exist_ok=True)
    p = subprocess.run([VELMORA, "-d", "-i", src, "-o", folder, f"--jpg-quality={SET_QUALITY}", "--jpg-chroma=none",
                        f"--jpg-max-size={limit}"], env=env, check=True, capture_output=True, text=True)
    return int(re.search(r"^Chosen Quality: (\d+)$", p.stdout, re.M).group(1))


def main():
    subprocess.run([os.path.join(ROOT, "scripts", "setup"), "build", "test", "bench"], check=True)
    subprocess.run([os.path.join(ROOT, "scripts", "build"), "build"], check=True)
    work = tempfile.mkdtemp(prefix="velmora-bench-")
    env = dict(os.environ, XDG_RUNTIME_DIR=work, XDG_CONFIG_HOME=work)
    for w, h in SIZES:
        src = os.path.join(work, f"photo{w}.tga")
        subprocess.run([os.path.join(BUILD, "bench", "bench_make_tga"), str(w), str(h), src], check=True)
        out = lambda name: os.path.join(work, f"{name}{w}")
        limit = plain(src, out("probe"), PROBE_QUALITY, env) - 1
        quality = chosen_quality(src, out("probe"), limit, env)
        name = f"photo{w}.jpg"
        tools = [
            (f"velmora at q{quality}", [VELMORA, "-q", "-i", src, "-o", out("plain"), f"--jpg-quality={quality}",
                                        "--jpg-chroma=none"], os.path.join(out("plain"), name)),
            ("velmora limit", [VELMORA, "-q", "-i", src, "-o", out("limit"), f"--jpg-quality={SET_QUALITY}",
                               "--jpg-chroma=none", f"--jpg-max-size={limit}"], os.path.join(out("limit"), name)),
            ("velmora limit, full path", ["env", "VELMORA_FULL_PIPELINE=1", VELMORA, "-q", "-i", src, "-o", out("full"),
                                          f"--jpg-quality={SET_QUALITY}", "--jpg-chroma=none",
                                          f"--jpg-max-size={limit}"], os.path.join(out("full"), name)),
            ("ImageMagick extent", ["/usr/bin/convert-im6.q16", src, "-quality", str(SET_QUALITY), "-sampling-factor",
                                    "1x1", "-define", f"jpeg:extent={limit}", out("im") + ".jpg"], out("im") + ".jpg"),
        ]
        for folder in ("plain", "limit", "full"):
            os.makedirs(out(folder), exist_ok=True)
        cases = [(label, cmd, output, (w, h)) for label, cmd, output in tools]
        results, sizes = run_interleaved(cases, RUNS, env)
        print_ratio_table(f"{w} x {h} 24-bit Targa, limit {limit} bytes (plain q{PROBE_QUALITY} less one byte), "
                          f"set quality {SET_QUALITY}, 4:4:4, median of {RUNS} runs after one warm-up",
                          results, f"velmora at q{quality}", "tool", sizes)
        for label in ("velmora limit", "velmora limit, full path"):
            with open(tools[0][2], "rb") as a, open(os.path.join(out("limit" if "full" not in label else "full"),
                                                                 name), "rb") as b:
                same = a.read() == b.read()
            print(f"{label}: quality {quality}, {sizes[label]} bytes, "
                  f"{'the same bytes as' if same else 'DIFFERENT bytes from'} the plain run at q{quality}")
        median = lambda label: statistics.median(t for t, _ in results[label])
        print(f"limit / ImageMagick extent: {median('velmora limit') / median('ImageMagick extent'):.2f}; "
              f"ImageMagick wrote {sizes['ImageMagick extent']} bytes")
    print(f"\nload: {os.getloadavg()}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Stage benchmark: the jobs a batch converter runs every day on one large
photo-like 24-bit TGA, by velmora streamed and through its full pipeline
(VELMORA_FULL_PIPELINE=1), and by libvips and ImageMagick where they do the same
job: libvips reading its own .v file (its best case: no loader cost), libvips
reading the TGA, and ImageMagick's convert. Rounds are interleaved, so a change
in machine load hits every case alike. Prints median seconds and peak memory with
ratios to velmora streamed, per job.

Jobs: resize to 24 % (1920 x 1440 from 8000 x 6000) with Lanczos 3, q90; resize
to 150 % with the bicubic filter (Mitchell-Netravali, libvips' "mitchell"), q95;
a vertical flip with grey and a contrast change; and the plain conversion.

Usage: bench/stages.py [--build build] [--runs 3] [--size 8000x6000] [--jobs resize,enlarge,tone,plain]
"""
import argparse
import os
import shutil
import subprocess
import tempfile

from benchlib import print_ratio_table, run_interleaved

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PERCENT = ["--width-unit=percent", "--height-unit=percent", "--resize-type=allimages"]
# name: (velmora options, scale, libvips kernel, ImageMagick filter, quality)
JOBS = {
    "resize": (["--width=24", "--height=24", "--resize-algorithm=lanczos"] + PERCENT, 0.24, "lanczos3", "Lanczos", 90),
    # ImageMagick's default resource policy refuses a picture of this size.
    "enlarge": (["--width=150", "--height=150", "--resize-algorithm=bicubic"] + PERCENT, 1.5, "mitchell", None, 95),
    "tone": (["--flip-vertical", "--contrast=20", "--greyscale"], None, None, None, 90),
    "plain": ([], None, None, None, 95),
}


def cases_for(job, build, work, tga, v, w, h):
    options, scale, kernel, im_filter, quality = JOBS[job]
    size = (round(w * scale), round(h * scale)) if scale else (w, h)
    velmora = os.path.join(build, "velmora")
    cases = []
    for name, env in (("us streamed", []), ("us full", ["env", "VELMORA_FULL_PIPELINE=1"])):
        out = os.path.join(work, job, name.replace(" ", "-"))
        os.makedirs(out, exist_ok=True)
        argv = env + [velmora, "-q", "-i", tga, "-o", out + "/", "--jpg-chroma=none",
                      f"--jpg-quality={quality}"] + options
        cases.append((name, argv, os.path.join(out, "photo.jpg"), size))
    if scale:
        vips = shutil.which("vips")
        if vips:
            target = f"[Q={quality},subsample-mode=off]"
            for name, source in (("vips from .v", v), ("vips from tga", tga)):
                o = os.path.join(work, job, name.replace(" ", "-") + ".jpg")
                cases.append((name, [vips, "resize", source, o + target, str(scale), "--kernel", kernel], o, size))
        convert = shutil.which("convert")
        if convert and im_filter:
            o = os.path.join(work, job, "imagemagick.jpg")
            cases.append(("imagemagick", [convert, tga, "-filter", im_filter, "-resize", f"{size[0]}x{size[1]}!",
                                          "-quality", str(quality), "-sampling-factor", "1x1", o], o, size))
    return cases


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--size", default="8000x6000")
    parser.add_argument("--jobs", default=",".join(JOBS))
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    w, h = (int(x) for x in args.size.split("x"))
    work = tempfile.mkdtemp(prefix="velmora-bench-stages-")
    try:
        tga = os.path.join(work, "photo.tga")
        subprocess.run([os.path.join(args.build, "bench", "bench_make_tga"), str(w), str(h), tga], check=True)
        v = os.path.join(work, "photo.v")
        if shutil.which("vips"):
            subprocess.run(["vips", "copy", tga, v], check=True)
        print(f"{w} x {h}; load: {open('/proc/loadavg').read().split()[:3]}")
        for job in args.jobs.split(","):
            results, sizes = run_interleaved(cases_for(job, args.build, work, tga, v, w, h), args.runs, None)
            print_ratio_table(f"{job}", results, "us streamed", "case", sizes)
        print(f"load after: {open('/proc/loadavg').read().split()[:3]}")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

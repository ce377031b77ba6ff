#!/usr/bin/env python3
"""Times a whole folder converted by one velmora run against a shell loop of
velmora, a shell loop of the bare FreeImage converter and ImageMagick's mogrify
(one process over all files), on 100 files of 1000 x 750 and 8 of 8000 x 6000,
at quality 95 and 4:4:4. Prints medians, peak memory and the ratios the folder
run is held to."""
import os, shutil, statistics, subprocess, sys, tempfile

from benchlib import make_set, print_ratio_table, run_interleaved

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
RUNS = int(os.environ.get("RUNS", "3"))
SETS = [(1000, 750, 100), (8000, 6000, 8)][:int(os.environ.get("SETS", "2"))]
SIZE = {1000: (1000, 750), 8000: (8000, 6000)}
FLAGS = str(95 | 0x10000)  # quality 95, no chroma subsampling
VELMORA = os.path.join(BUILD, "velmora")
BARE = os.path.join(BUILD, "bench", "bench_bare_freeimage")


def cases(work, folder, w):
    def out(name):
        path = os.path.join(work, f"{name}{w}")
        os.makedirs(path, exist_ok=True)
        return path
    q = ["--jpg-quality=95", "--jpg-chroma=none"]
    loop = f"for f in '{folder}'/*.tga; do "
    size = SIZE[w]
    result = [
        ("velmora -i FOLDER", [VELMORA, "-q", "-i", folder, "-o", out("folder")] + q, out("folder") + "/f000.jpg", size),
        ("velmora loop", ["sh", "-c", loop + f"'{VELMORA}' -q -i \"$f\" -o '{out('loop')}' {' '.join(q)} || exit 1; done"],
         out("loop") + "/f000.jpg", size),
        ("bare FreeImage loop", ["sh", "-c", loop + f"'{BARE}' \"$f\" '{out('bare')}'/$(basename \"$f\" .tga).jpg {FLAGS} "
                                 "|| exit 1; done"], out("bare") + "/f000.jpg", size),
    ]
    mogrify = shutil.which("mogrify-im6.q16") or shutil.which("mogrify")
    if mogrify:
        result.append(("mogrify", ["sh", "-c", f"'{mogrify}' -path '{out('mogrify')}' -format jpg -quality 95 "
                                               f"-sampling-factor 1x1 '{folder}'/*.tga"], out("mogrify") + "/f000.jpg", size))
    return result


def median(results, name, index):
    return statistics.median(r[index] for r in results[name])


def main():
    if "--no-setup" not in sys.argv:
        subprocess.run([os.path.join(ROOT, "scripts", "setup"), "build", "test", "bench"], check=True)
        subprocess.run([os.path.join(ROOT, "scripts", "build"), "build"], check=True)
    work = tempfile.mkdtemp(prefix="velmora-bench-folder-")
    env = dict(os.environ, XDG_RUNTIME_DIR=work, XDG_CONFIG_HOME=work)
    try:
        print(f"processor cores: {os.cpu_count()}, load average at start: {os.getloadavg()[0]:.1f}")
        for w, h, count in SETS:
            folder = make_set(BUILD, work, w, h, count)
            results, _ = run_interleaved(cases(work, folder, w), RUNS, env)
            print_ratio_table(f"{count} files of {w} x {h} -> JPEG q95 4:4:4, median of {RUNS} runs",
                              results, "velmora loop", "way")
            t = lambda name: median(results, name, 0)
            m = lambda name: median(results, name, 1)
            folder_t = t("velmora -i FOLDER")
            print("targets:")
            if w == 1000:
                if "mogrify" in results:
                    print(f"  folder / mogrify             {folder_t / t('mogrify'):.2f}  (target <= 0.55)")
                print(f"  folder / bare FreeImage loop {folder_t / t('bare FreeImage loop'):.2f}  (target <= 0.60)")
            else:
                print(f"  folder / velmora loop        {folder_t / t('velmora loop'):.2f}  (target <= 0.60)")
                # The loop's peak is that of its largest single conversion.
                print(f"  peak memory folder / single  {m('velmora -i FOLDER') / m('velmora loop'):.2f}  (target <= 2.2)")
        print(f"load average at end: {os.getloadavg()[0]:.1f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times a whole folder converted by one velmora run against a shell loop of
velmora, a shell loop of the bare FreeImage converter and ImageMagick's mogrify
(one process over all files), on 100 files of 1000 x 750 and 8 of 8000 x 6000,
at quality 95 and 4:4:4. Prints medians, peak memory and the ratios the folder
run is held to.

--many: the many-small-files case instead: a tree of 200,000 files of 16 x 16
(1,000 to a folder; --million for 1,000,000), converted by one run. Prints the
time to the first output, files per second and peak memory, then the ratio to
ImageMagick's mogrify through xargs -P (one per core) on a flat 20,000-file
subset."""
import os, shutil, statistics, subprocess, sys, tempfile, time

from benchlib import check_output, make_set, measure, print_ratio_table, run_interleaved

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


def many_small_files(work, env, count):
    """Times one run over `count` links to a 16 x 16 Targa, 1,000 to a folder."""
    src = os.path.join(work, "small.tga")
    subprocess.run([os.path.join(BUILD, "bench", "bench_make_tga"), "16", "16", src], check=True)
    tree, out = os.path.join(work, "tree"), os.path.join(work, "out")
    for i in range(count):
        folder = os.path.join(tree, f"d{i // 1000:04d}")
        if i % 1000 == 0:
            # A copy per folder: a file system allows only so many links to one file.
            os.makedirs(folder)
            shutil.copyfile(src, os.path.join(folder, "f000.tga"))
            continue
        os.link(os.path.join(folder, "f000.tga"), os.path.join(folder, f"f{i % 1000:03d}.tga"))
    os.makedirs(out)
    first = os.path.join(out, "d0000", "f000.jpg")
    with tempfile.NamedTemporaryFile(prefix="velmora-time-", suffix=".txt") as timefile:
        start = time.perf_counter()
        p = subprocess.Popen(["/usr/bin/time", "-v", "-o", timefile.name, VELMORA, "-q", "-i", tree, "-o", out],
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        while not os.path.exists(first) and p.poll() is None:
            time.sleep(0.001)
        to_first = time.perf_counter() - start
        err = p.communicate()[1]
        wall = time.perf_counter() - start
        report = open(timefile.name).read()
    if p.returncode != 0:
        raise SystemExit(f"velmora failed (exit {p.returncode}): {err.decode(errors='replace')[:500]}")
    peak = int(report.split("Maximum resident set size (kbytes): ")[1].split()[0])
    print(f"\n{count} files of 16 x 16 in {count // 1000} folders, one run, default settings")
    print(f"  time to the first output  {to_first:8.3f} s   (target <= 0.5)")
    print(f"  whole run                 {wall:8.2f} s   {count / wall:8.0f} files/s")
    print(f"  peak memory               {peak / 1024:8.1f} MiB (target <= 64 at 1,000,000)")
    shutil.rmtree(out)
    shutil.rmtree(tree)
    return src


def small_subset_ratio(work, env, src, count=20000):
    """velmora -i FOLDER against mogrify through xargs -P on `count` flat files."""
    mogrify = shutil.which("mogrify-im6.q16") or shutil.which("mogrify")
    if not mogrify:
        print("  mogrify is not installed: no ratio")
        return
    flat = os.path.join(work, "flat")
    os.makedirs(flat)
    for i in range(count):
        name = os.path.join(flat, f"f{i:05d}.tga")
        if i % 1000 == 0:
            shutil.copyfile(src, name)  # a fresh file to link to: links to one file are limited
            first = name
        else:
            os.link(first, name)
    cores = str(os.cpu_count())
    outs = {name: os.path.join(work, name) for name in ("velmora", "mogrify")}
    cmds = {
        "velmora": [VELMORA, "-q", "-i", flat, "-o", outs["velmora"], "--jpg-quality=95", "--jpg-chroma=none"],
        "mogrify": ["sh", "-c", f"cd '{flat}' && ls | xargs -P {cores} -n 200 '{mogrify}' -path '{outs['mogrify']}' "
                                "-format jpg -quality 95 -sampling-factor 1x1"],
    }
    times = {}
    for name, cmd in cmds.items():
        shutil.rmtree(outs[name], ignore_errors=True)
        os.makedirs(outs[name])
        rc, wall, _, err = measure(cmd, env)
        if rc != 0:
            raise SystemExit(f"{name} failed (exit {rc}): {err.strip()[:500]}")
        check_output(name, os.path.join(outs[name], "f00000.jpg"), (16, 16))
        times[name] = wall
        shutil.rmtree(outs[name])
    print(f"  {count} flat files: velmora {times['velmora']:.2f} s ({count / times['velmora']:.0f} files/s), "
          f"mogrify through xargs -P {cores} {times['mogrify']:.2f} s: velmora is "
          f"{times['mogrify'] / times['velmora']:.1f} x faster")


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
        if "--many" in sys.argv:
            src = many_small_files(work, env, 1000000 if "--million" in sys.argv else 200000)
            small_subset_ratio(work, env, src)
            print(f"load average at end: {os.getloadavg()[0]:.1f}")
            return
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

"""What the benchmark scripts share: a folder of many same Targa files, timing
one command with its peak memory, a warm-up round that also checks every tool's output, interleaved rounds, and the
ratio table."""
import os
import re
import statistics
import subprocess
import tempfile
import time


def make_set(build, work, w, h, count):
    """A folder in `work` of `count` photo-like Targa files of w x h, made by the
    build's bench_make_tga; returns its path."""
    folder = os.path.join(work, f"in{w}")
    os.makedirs(folder)
    src = os.path.join(work, f"photo{w}.tga")
    subprocess.run([os.path.join(build, "bench", "bench_make_tga"), str(w), str(h), src], check=True)
    for i in range(count):
        # Links: the same bytes under many names, without filling the disk.
        os.link(src, os.path.join(folder, f"f{i:03d}.tga"))
    return folder


def measure(cmd, env=None):
    """Runs one command under /usr/bin/time -v. Returns (exit code, wall seconds,
    max RSS in KiB, standard error)."""
    with tempfile.NamedTemporaryFile(prefix="velmora-time-", suffix=".txt") as timefile:
        start = time.perf_counter()
        p = subprocess.run(["/usr/bin/time", "-v", "-o", timefile.name] + cmd, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        report = open(timefile.name).read()
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", report)
    return p.returncode, wall, int(match.group(1)) if match else 0, p.stderr.decode(errors="replace")


def jpeg_size(path):
    """(width, height) from a JPEG's start-of-frame marker, or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    i = 2
    while data[:2] == b"\xff\xd8" and i + 9 < len(data) and data[i] == 0xFF:
        marker, length = data[i + 1], int.from_bytes(data[i + 2:i + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return int.from_bytes(data[i + 7:i + 9], "big"), int.from_bytes(data[i + 5:i + 7], "big")
        i += 2 + length
    return None


def check_output(name, path, size):
    """Fails the benchmark unless `path` is a JPEG of `size` (width, height): a
    tool that wrote nothing, or something else, must not look fast."""
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        raise SystemExit(f"{name}: wrote no output at {path}")
    found = jpeg_size(path)
    if found != tuple(size):
        raise SystemExit(f"{name}: {path} is {found}, expected {size[0]} x {size[1]}")
    return os.path.getsize(path)


def run_interleaved(cases, runs, env):
    """Each case is (name, command, output path, (width, height)). One warm-up
    round fills the caches and checks every output; then every case runs `runs`
    times, one round of all cases at a time, so that load changes hit every case
    alike. Returns name -> [(seconds, KiB)] and name -> output bytes."""
    sizes = {}
    for name, cmd, output, size in cases:
        if os.path.exists(output):
            os.remove(output)
        rc, _, _, err = measure(cmd, env)
        if rc != 0:
            raise SystemExit(f"{name} failed (exit {rc}): {' '.join(cmd)}\n{err.strip()[:500]}")
        sizes[name] = check_output(name, output, size)
    results = {name: [] for name, *_ in cases}
    for _ in range(runs):
        for name, cmd, _, _ in cases:
            rc, wall, rss, err = measure(cmd, env)
            if rc != 0:
                raise SystemExit(f"{name} failed (exit {rc}): {' '.join(cmd)}\n{err.strip()[:500]}")
            results[name].append((wall, rss))
    return results, sizes


def print_ratio_table(title, results, base, label, sizes=None, unrated=()):
    """Median seconds and peak memory of each case, and their ratios to `base`.
    Cases in `unrated` are shown without ratios (their output is not comparable)."""
    def medians(name):
        return (statistics.median(t for t, _ in results[name]), statistics.median(m for _, m in results[name]))
    base_t, base_m = medians(base)
    width = max([18] + [len(name) + 2 for name in results])
    print(f"\n{title}")
    print(f"{label:<{width}}{'seconds':>10}{'x ' + base:>18}{'peak MiB':>10}{'x ' + base:>18}"
          + (f"{'output KiB':>12}" if sizes else ""))
    for name in results:
        t, m = medians(name)
        rt, rm = ("—", "—") if name in unrated else (f"{t / base_t:.3f}", f"{m / base_m:.2f}")
        print(f"{name:<{width}}{t:>10.3f}{rt:>18}{m / 1024:>10.1f}{rm:>18}"
              + (f"{sizes[name] / 1024:>12.0f}" if sizes else ""))


# The example tables of the JPEG standard (Annex K), natural order.
_LUMINANCE = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
              14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
              49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
_CHROMINANCE = [17, 18, 24, 47] + [99] * 4 + [18, 21, 26, 66] + [99] * 4 + [24, 26, 56] + [99] * 5 + [47, 66] + [99] * 38


def libjpeg_tables(quality):
    """The luminance and chrominance quantisation tables libjpeg (and FreeImage,
    cjpeg, ImageMagick) writes for `quality`, natural order."""
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    return [[min(255, max(1, (v * scale + 50) // 100)) for v in table] for table in (_LUMINANCE, _CHROMINANCE)]

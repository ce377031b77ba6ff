#!/usr/bin/env python3
"""Times velmora against the bare FreeImage path and peer converters on the same
generated photo-like Targa files: medians of N runs after one warm-up round that
also checks every output (a JPEG of the input's size), and peak memory (max RSS
from /usr/bin/time -v), printed as a table with ratios to the bare FreeImage
reference.

Every tool but ffmpeg writes libjpeg's quality-95 quantisation tables. ffmpeg's
MJPEG encoder is given the same AC tables (its matrices, at the fixed scale 1,
stand for the table times 8), but it always quantises the DC coefficient by 8
where quality 95 uses 2, and accepts no finer DC precision: its files are not
the same quality, so it is shown without ratios."""
import os, statistics, subprocess, sys, tempfile

from benchlib import libjpeg_tables, print_ratio_table, run_interleaved

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build")
RUNS = int(os.environ.get("RUNS", "5"))
SIZES = [(int(w), int(h)) for w, h in (size.split("x") for size in
         os.environ.get("SIZES", "8000x6000,16000x12000,1000x750").split(","))]
QUALITY = 95
FLAGS = str(QUALITY | 0x10000)  # quality 95, no chroma subsampling


def ffmpeg_matrices(quality):
    """-intra_matrix and -chroma_intra_matrix values that make ffmpeg write
    libjpeg's AC tables for `quality` (ffmpeg divides its matrices by 8)."""
    return [",".join(str(min(255, 8 * v)) for v in table) for table in libjpeg_tables(quality)]


def targa_to_ppm(src, ppm):
    """Writes the uncompressed 24-bit Targa `src` as a binary PPM, a row at a
    time (ImageMagick's policy refuses pictures of 16000 x 12000)."""
    with open(src, "rb") as f, open(ppm, "wb") as out:
        header = f.read(18)
        id_length, image_type, depth, descriptor = header[0], header[2], header[16], header[17]
        width, height = int.from_bytes(header[12:14], "little"), int.from_bytes(header[14:16], "little")
        if image_type != 2 or depth != 24 or header[1] != 0:
            raise SystemExit(f"{src}: not an uncompressed 24-bit Targa")
        f.seek(18 + id_length)
        out.write(b"P6\n%d %d\n255\n" % (width, height))
        row_bytes = width * 3
        top_first = bool(descriptor & 0x20)
        for y in range(height):
            if not top_first:
                f.seek(18 + id_length + (height - 1 - y) * row_bytes)
            bgr = f.read(row_bytes)
            rgb = bytearray(row_bytes)
            rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
            out.write(rgb)


def velmora_to_standard_output(src, piped, jpeg):
    """velmora writing `src` to standard output, given its name or, `piped`,
    through `cat |`, so that standard input can be neither measured nor seeked."""
    source = f"cat '{src}' | " if piped else ""
    return ["sh", "-c", f"{source}'{os.path.join(BUILD, 'velmora')}' -q -i '{'-' if piped else src}' -o - "
                        f"--jpg-quality={QUALITY} --jpg-chroma=none > '{jpeg}'"]


def main():
    subprocess.run([os.path.join(ROOT, "scripts", "setup"), "build", "test", "bench"], check=True)
    subprocess.run([os.path.join(ROOT, "scripts", "build"), "build"], check=True)
    work = tempfile.mkdtemp(prefix="velmora-bench-")
    env = dict(os.environ, XDG_RUNTIME_DIR=work, XDG_CONFIG_HOME=work)
    luma, chroma = ffmpeg_matrices(QUALITY)
    for w, h in SIZES:
        src = os.path.join(work, f"photo{w}.tga")
        subprocess.run([os.path.join(BUILD, "bench", "bench_make_tga"), str(w), str(h), src], check=True)
        out = lambda name: os.path.join(work, name)
        # The same picture as a binary PPM: what libjpeg-turbo's cjpeg reads row by row.
        ppm = os.path.join(work, f"photo{w}.ppm")
        targa_to_ppm(src, ppm)
        tools = [
            ("bare FreeImage", [os.path.join(BUILD, "bench", "bench_bare_freeimage"), src, out("bare.jpg"), FLAGS],
             out("bare.jpg")),
            ("velmora", [os.path.join(BUILD, "velmora"), "-q", "-i", src, "-o", work,
                         f"--jpg-quality={QUALITY}", "--jpg-chroma=none"], out(f"photo{w}.jpg")),
        ]
        # Through a pipe: rows stored top first stream from it straight into the
        # encoder; bottom first, standard input is spooled to the run's own folder
        # and converted from there. Each is set beside the same file given by name.
        top = os.path.join(work, f"top{w}.tga")
        subprocess.run([os.path.join(BUILD, "bench", "bench_make_tga"), "--top-first", str(w), str(h), top], check=True)
        for label, path in (("bottom first", src), ("top first", top)):
            for kind, piped in (("file to -o -", False), ("from a pipe", True)):
                jpeg = out(f"{kind[0]}-{label[0]}.jpg")
                tools.append((f"velmora {kind}, {label}", velmora_to_standard_output(path, piped, jpeg), jpeg))
        if w <= 1000:
            # Pays for opening the overlay module: compare with the bare plain conversion.
            tools.append(("velmora overlays", [os.path.join(BUILD, "velmora"), "-q", "-i", src, "-o", out("ov"),
                                               f"--jpg-quality={QUALITY}", "--jpg-chroma=none", "--fr-solid-left=12",
                                               "--fr-solid-right=12", "--fr-solid-top=12", "--fr-solid-bottom=12",
                                               "--wm-text=Varnello %width%x%height%"], out(f"ov/photo{w}.jpg")))
            os.makedirs(out("ov"), exist_ok=True)
        if w * h <= 8000 * 6000:
            # The full pipeline, which streaming replaced for plain runs.
            tools.append(("velmora full pipeline", ["env", "VELMORA_FULL_PIPELINE=1", os.path.join(BUILD, "velmora"),
                                                    "-q", "-i", src, "-o", out("full"), f"--jpg-quality={QUALITY}",
                                                    "--jpg-chroma=none"], out(f"full/photo{w}.jpg")))
            os.makedirs(out("full"), exist_ok=True)
        for variant, option in (("optimized", "--jpg-save-as=optimized"), ("progressive", "--jpg-save-as=progressive")):
            os.makedirs(out(variant), exist_ok=True)
            tools.append((f"velmora {variant}", [os.path.join(BUILD, "velmora"), "-q", "-i", src, "-o", out(variant),
                                                 f"--jpg-quality={QUALITY}", "--jpg-chroma=none", option],
                          out(f"{variant}/photo{w}.jpg")))
        tools += [
            ("cjpeg from the TGA", ["sh", "-c", f"cjpeg -quality {QUALITY} -sample 1x1 -targa '{src}' > '{out('cjpeg.jpg')}'"],
             out("cjpeg.jpg")),
            ("same library, fed directly (cjpeg from a PPM)",
             ["sh", "-c", f"cjpeg -quality {QUALITY} -sample 1x1 '{ppm}' > '{out('cjpeg-ppm.jpg')}'"],
             out("cjpeg-ppm.jpg")),
        ]
        if w * h <= 8000 * 6000:
            tools += [
            ("ImageMagick", ["/usr/bin/convert-im6.q16", src, "-quality", str(QUALITY), "-sampling-factor", "1x1",
                             out("im.jpg")], out("im.jpg")),
            ("GraphicsMagick", ["gm", "convert", src, "-quality", str(QUALITY), "-sampling-factor", "1x1",
                                out("gm.jpg")], out("gm.jpg")),
            ("ffmpeg", ["ffmpeg", "-loglevel", "error", "-y", "-i", src, "-qmin", "1", "-qmax", "1", "-q:v", "1",
                        "-intra_matrix", luma, "-chroma_intra_matrix", chroma, "-pix_fmt", "yuvj444p", out("ff.jpg")],
             out("ff.jpg")),
        ]
        cases = [(name, cmd, output, (w, h)) for name, cmd, output in tools]
        results, sizes = run_interleaved(cases, RUNS, env)
        print_ratio_table(f"{w} x {h} 24-bit Targa -> JPEG q{QUALITY} 4:4:4, median of {RUNS} runs after one warm-up",
                          results, "bare FreeImage", "tool", sizes, unrated=("ffmpeg",))
        for label in ("bottom first", "top first"):
            pipe, file = (statistics.median(t for t, _ in results[f"velmora {kind}, {label}"])
                          for kind in ("from a pipe", "file to -o -"))
            print(f"pipe / file, {label}: {pipe / file:.2f}")
    print("\nffmpeg: same AC tables, but DC always quantised by 8 (q95: 2); not comparable, so no ratios")


if __name__ == "__main__":
    main()

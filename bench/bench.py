"""Times vertulan-cli against dd, numpy, Python's zlib and the one-value form.

Every pair is measured alternately in the same invocation (ours, theirs,
ours, theirs, ...) and the medians are compared, so a busy moment of the
machine hurts both sides alike.

    /usr/bin/python3 bench/bench.py BUILD_DIR [--rounds N] [--dir SCRATCH]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np

GIB = 1 << 30
MIB = 1 << 20

ITERATION_1GIB = "Unsigned Int;;;Последовательный перебор;;;0;;;268435455;;;1\r\n"
RANDOM_256MIB = "Unsigned Char;;;Произвольно чисел/символов;;;268435456\r\n"
# 16 GiB of values: the 2 GiB cap ends the run.
CAPPED = "Unsigned Int;;;Последовательный перебор;;;0;;;4294967295;;;1\r\n"

BEGIN = "Начало ЦИКЛа;;;(без метода);;;%d\r\n"
END = "Конец ЦИКЛа;;;(без метода);;;0\r\n"
FIXED_UINT = "Unsigned Int;;;Фиксированное значение;;;7\r\n"
# Algorithms made of cycles, each 1 GiB (the frames 25 bytes short of it; the counted frames
# 1.875 GiB).
CYCLES = {
    "cycle around one fixed Unsigned Int": (BEGIN % 268435456 + FIXED_UINT + END, GIB, "<= 1.5"),
    "25-byte frames (byte, 8 shorts, double)": (
        BEGIN % 42949672 + "Unsigned Char;;;Фиксированное значение;;;85\r\n"
        + "Short Unsigned Int;;;Последовательный перебор;;;0;;;7;;;1\r\n"
        + "Double;;;Фиксированное значение;;;1.5\r\n" + END, 42949672 * 25, "<= 2.0"),
    "cycles 1024 x 1024 x 256 around one Unsigned Int": (
        BEGIN % 1024 + BEGIN % 1024 + BEGIN % 256 + FIXED_UINT + END + END + END, GIB, "<= 1.5"),
    "2^26 frames (fixed Word, counter Unsigned Int, 3 fixed Double)": (
        BEGIN % (1 << 26) + "Word;;;Фиксированное значение;;;60304\r\n"
        + "Unsigned Int;;;Счётчик;;;0;;;1\r\n" + "Double;;;Фиксированное значение;;;1.5\r\n" * 3 + END,
        (1 << 26) * 30, "<= 1.5"),
    "cycle of 2^27 around 2 random Unsigned Int (clock)": (
        BEGIN % (1 << 27) + "Unsigned Int;;;Произвольно чисел/символов;;;2\r\n" + END, GIB, "<= 3.0"),
}


def timed(cmd, **kw):
    start = time.perf_counter()
    subprocess.run(cmd, check=kw.pop("check", True), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return time.perf_counter() - start


def timed_call(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def alternate(rounds, a, b):
    ta, tb = [], []
    for _ in range(rounds):
        ta.append(a())
        tb.append(b())
    return statistics.median(ta), statistics.median(tb)


def write_alg(path, line):
    with open(path, "wb") as f:
        f.write(line.encode("cp1251"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--dir", default=None, help="scratch folder (default: under the build folder)")
    ap.add_argument("--only", choices=["files", "cycles", "manifest", "shapes", "signals", "nested", "computed", "orders", "wine",
                                                "loading"],
                    default=None,
                    help="only the single-block measures (files), the cycle measures (cycles), "
                         "the manifest's speed (manifest), the other shapes of real formats (shapes), "
                         "frames of signals against fixed values (signals), "
                         "cycles inside cycles and frames of counters (nested), "
                         "frames with computed fields (computed), byte orders and bit fields (orders), "
                         "vertulan-cli.exe under Wine (wine) or long algorithms and peak memory (loading)")
    ap.add_argument("--match", default=None,
                    help="with --only shapes: only the shapes whose names hold this text")
    args = ap.parse_args()

    cli = os.path.abspath(os.path.join(args.build, "src/cli/vertulan-cli"))
    one_value = os.path.abspath(os.path.join(args.build, "bench/bench_one_value"))
    scratch = tempfile.mkdtemp(prefix="bench-", dir=args.dir or os.path.abspath(args.build))
    try:
        results = []
        print(f"cores: {os.cpu_count()}, scratch: {scratch}", flush=True)
        if args.only in (None, "files"):
            results += run(cli, one_value, scratch, args.rounds)
        if args.only in (None, "cycles"):
            results += run_cycles(cli, os.path.abspath(args.build), scratch, args.rounds)
        if args.only in (None, "manifest"):
            results += run_manifest(cli, scratch, args.rounds)
        if args.only in (None, "shapes"):
            results += run_shapes(cli, scratch, args.rounds, args.match)
        if args.only in (None, "signals"):
            results += run_signals(cli, scratch, args.rounds)
        if args.only in (None, "nested"):
            results += run_shapes(cli, scratch, args.rounds, shapes=NESTED)
        if args.only in (None, "computed"):
            results += run_computed(cli, scratch, args.rounds)
        if args.only in (None, "orders"):
            results += run_orders(cli, scratch, args.rounds)
        if args.only in (None, "wine"):
            results += run_wine(cli, os.path.abspath(args.build), scratch, args.rounds)
        if args.only in (None, "loading"):
            results += run_loading(cli, scratch, max(args.rounds, 5))
        print()
        print(f"{'measure':56} {'figure':>10}  target   detail")
        for name, value, target, detail in results:
            print(f"{name:56} {value:10.3f}  {target:7}  {detail}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def run(cli, one_value, d, rounds):
    alg_iter = os.path.join(d, "iter.vrl")
    alg_rand = os.path.join(d, "rand.vrl")
    alg_cap = os.path.join(d, "cap.vrl")
    write_alg(alg_iter, ITERATION_1GIB)
    write_alg(alg_rand, RANDOM_256MIB)
    write_alg(alg_cap, CAPPED)
    ours_file = os.path.join(d, "Out.bin")
    x = os.path.join(d, "x")

    def ours_iter():
        t = timed([cli, "generate", alg_iter, "-o", ours_file])
        assert os.path.getsize(ours_file) == GIB
        return t

    results = []

    # 1. Against dd of the same size into the same folder: dd writing the
    # file, then dd reading it back (as ours reads back what it wrote), the
    # two timed together; and dd's write alone, the figure this row had
    # before it read back.
    t_ours_list, t_ddw_list, t_ddwr_list = [], [], []
    for _ in range(rounds):
        t_ours_list.append(ours_iter())
        t_w = timed(["dd", "if=/dev/zero", f"of={x}", "bs=1M", "count=1024"])
        t_r = timed(["dd", f"if={x}", "of=/dev/null", "bs=1M"])
        t_ddw_list.append(t_w)
        t_ddwr_list.append(t_w + t_r)
    t_ours = statistics.median(t_ours_list)
    t_dd_wr, t_dd = statistics.median(t_ddwr_list), statistics.median(t_ddw_list)
    results.append(("1 GiB iteration / dd writing and reading back", t_ours / t_dd_wr, "<= 1.25",
                    f"{t_ours:.2f} s / {t_dd_wr:.2f} s"))
    results.append(("1 GiB iteration / dd writing", t_ours / t_dd, "<= 1.5", f"{t_ours:.2f} s / {t_dd:.2f} s"))
    os.remove(x)

    # 1b. The same with the CRC at the end: a running CRC of what was written,
    # the CRC read back from the file and compared with it, the text appended.
    def ours_crc_end():
        t = timed([cli, "generate", alg_iter, "-o", ours_file, "--crc-end"])
        assert os.path.getsize(ours_file) == GIB + 8
        return t
    t_crc_end, t_plain = alternate(rounds, ours_crc_end, ours_iter)
    results.append(("1 GiB iteration --crc-end / without", t_crc_end / t_plain, "record",
                    f"{t_crc_end:.2f} s / {t_plain:.2f} s"))

    # 2. The literal one-value form on an 8 MiB sample, scaled per byte.
    sample_values = 2 * MIB
    t_one = statistics.median(timed([one_value, x, str(sample_values)]) for _ in range(max(1, rounds // 2)))
    per_byte_one = t_one / (4 * sample_values)
    per_byte_ours = t_ours / GIB
    results.append(("one-value form / ours (per byte)", per_byte_one / per_byte_ours, ">= 300",
                    f"{per_byte_one * 1e9:.1f} ns / {per_byte_ours * 1e9:.3f} ns"))
    os.remove(x)

    # 3. numpy writing the same values without any verification.
    def numpy_write():
        a = np.arange(268435456, dtype=np.uint32)
        a.tofile(x)
    t_ours3, t_np = alternate(rounds, ours_iter, lambda: timed_call(numpy_write))
    results.append(("ours / numpy arange().tofile()", t_ours3 / t_np, "<= 1.0", f"{t_ours3:.2f} s / {t_np:.2f} s"))
    os.remove(x)

    # 4. Random bytes per byte against the iteration per byte.
    rand_file = os.path.join(d, "Rand.bin")

    def ours_rand():
        t = timed([cli, "generate", alg_rand, "-o", rand_file])
        assert os.path.getsize(rand_file) == 256 * MIB
        return t
    t_rand, t_iter4 = alternate(rounds, ours_rand, ours_iter)
    ratio4 = (t_rand / (256 * MIB)) / (t_iter4 / GIB)
    results.append(("random Unsigned Char / iteration (per byte)", ratio4, "<= 3",
                    f"{t_rand:.2f} s per 256 MiB / {t_iter4:.2f} s per GiB"))
    os.remove(rand_file)

    # 5. The CRC of the 1 GiB file against Python's zlib.crc32.
    ours_iter()

    def py_crc():
        crc = 0
        with open(ours_file, "rb", buffering=0) as f:
            while True:
                chunk = f.read(4 * MIB)
                if not chunk:
                    break
                crc = zlib.crc32(chunk, crc)
        return crc
    out = subprocess.run([cli, "crc", ours_file], check=True, capture_output=True, text=True).stdout.strip()
    assert out == f"{py_crc():08X}", (out, f"{py_crc():08X}")
    t_crc, t_zlib = alternate(rounds, lambda: timed([cli, "crc", ours_file]), lambda: timed_call(py_crc))
    results.append(("vertulan-cli crc / zlib.crc32", t_crc / t_zlib, "<= 1.2", f"{t_crc:.2f} s / {t_zlib:.2f} s"))
    os.remove(ours_file)

    # 6. Peak resident memory while the 2 GiB cap ends a run.
    capped = os.path.join(d, "Cap.bin")
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", cli, "generate", alg_cap, "-o", capped],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    peak_kib = int(proc.stderr.strip().splitlines()[-1])
    size = os.path.getsize(capped)
    os.remove(capped)
    results.append(("peak RSS of generate at the 2 GiB cap (MiB)", peak_kib / 1024, "<= 64",
                    f"file {size} bytes, exit {proc.returncode}"))

    return results


def run_cycles(cli, build, d, rounds):
    """Algorithms of cycles per byte against the flat 1 GiB iteration, and the
    window's run of the frames against the CLI's."""
    alg_iter = os.path.join(d, "iter.vrl")
    write_alg(alg_iter, ITERATION_1GIB)
    flat_file = os.path.join(d, "Flat.bin")
    cycle_file = os.path.join(d, "Cycle.bin")

    def flat():
        t = timed([cli, "generate", alg_iter, "-o", flat_file])
        assert os.path.getsize(flat_file) == GIB
        return t

    results = []
    frames_alg = None
    for i, (name, (text, size, target)) in enumerate(CYCLES.items()):
        alg = os.path.join(d, f"cycle{i}.vrl")
        write_alg(alg, text)
        if i == 1:
            frames_alg = alg

        def cycle(alg=alg, size=size):
            t = timed([cli, "generate", alg, "-o", cycle_file])
            assert os.path.getsize(cycle_file) == size
            return t
        t_cycle, t_flat = alternate(rounds, cycle, flat)
        ratio = (t_cycle / size) / (t_flat / GIB)
        results.append((name + " / flat (per byte)", ratio, target,
                        f"{t_cycle:.2f} s / {t_flat:.2f} s"))
        os.remove(cycle_file)
    os.remove(flat_file)

    # The window's "Создать файл" of the frames against the CLI, alternately,
    # timed inside the window's program (offscreen, the bars moving).
    window = os.path.join(build, "bench/window/bench_window_run")
    if os.path.exists(window):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        out = subprocess.run([window, frames_alg, cli, d, str(rounds)], check=True, capture_output=True,
                             text=True, env=env).stdout
        t_window, t_cli = (float(x) for x in out.split())
        results.append(("frames: window's run / CLI", t_window / t_cli, "<= 1.2",
                        f"{t_window:.2f} s / {t_cli:.2f} s"))
    else:
        print(f"(no {window}: the window's run is not measured)", flush=True)
    return results


# A CCSDS-like header of 6 bytes, 2^26 frames (384 MiB): whole-byte fields in
# the file's order, the same with a byte order of their own, and the first
# four bytes as bit fields (version, type, flag, APID, sequence flags, a
# 14-bit count).
ORDER_FRAMES = 1 << 26
WORDS_IN_FILE_ORDER = (BEGIN % ORDER_FRAMES + "Word;;;Фиксированное значение;;;2339\r\n"
                       + "Word;;;Счётчик;;;49152;;;1\r\n" + "Word;;;Фиксированное значение;;;13\r\n" + END)
WORDS_OWN_ORDER = WORDS_IN_FILE_ORDER.replace("Word;", "Word BE;")
BIT_HEADER = (BEGIN % ORDER_FRAMES + "Биты 3;;;Фиксированное значение;;;0\r\n"
              + "Биты 1;;;Фиксированное значение;;;0\r\n" + "Биты 1;;;Фиксированное значение;;;1\r\n"
              + "Биты 11;;;Фиксированное значение;;;291\r\n" + "Биты 2;;;Фиксированное значение;;;3\r\n"
              + "Биты 14;;;Счётчик;;;0;;;1\r\n" + "Word BE;;;Фиксированное значение;;;13\r\n" + END)


def run_orders(cli, d, rounds):
    """Frames of blocks with a byte order of their own and of bit fields, per
    byte against the same frame of whole-byte fields in the file's order."""
    paths = {}
    for name, text in (("file", WORDS_IN_FILE_ORDER), ("own", WORDS_OWN_ORDER), ("bits", BIT_HEADER)):
        paths[name] = os.path.join(d, f"order_{name}.vrl")
        write_alg(paths[name], text)
    out = os.path.join(d, "Order.bin")

    def gen(name):
        def go():
            t = timed([cli, "generate", paths[name], "-o", out])
            assert os.path.getsize(out) == ORDER_FRAMES * 6
            return t
        return go
    results = []
    for name, what in (("own", "Word BE frames / Word frames in the file's order"),
                       ("bits", "bit-field header frames / Word frames in the file's order")):
        t_ours, t_file = alternate(rounds, gen(name), gen("file"))
        results.append((what, t_ours / t_file, "<= 1.5", f"{t_ours:.2f} s / {t_file:.2f} s"))
    os.remove(out)
    return results


# Values of every kind in a cycle: integers, floats, Long Double, texts.
MANIFEST_ALG = (
    "Начало ЦИКЛа;;;(без метода);;;200000\r\n"
    "Unsigned Int;;;Последовательный перебор;;;0;;;9;;;1\r\n"
    "Signed Char;;;Фиксированное значение;;;-5\r\n"
    "Double;;;Последовательный перебор;;;0;;;1;;;0.25\r\n"
    "Float;;;Произвольно чисел/символов;;;2\r\n"
    "Long Double;;;Фиксированное значение;;;0.1\r\n"
    "AnsiString;;;Строка символов;;;Кадр телеметрии;;;2\r\n"
    "Конец ЦИКЛа;;;(без метода);;;0\r\n"
)


def run_manifest(cli, d, rounds):
    """The manifest's text per second: the whole run with --manifest (writing,
    verifying and formatting) against dd writing the same number of bytes."""
    alg = os.path.join(d, "manifest.vrl")
    write_alg(alg, MANIFEST_ALG)
    out_file, manifest, x = os.path.join(d, "M.bin"), os.path.join(d, "M.jsonl"), os.path.join(d, "x")

    def ours():
        return timed([cli, "generate", alg, "-o", out_file, "--manifest", manifest, "--seed", "1"])
    ours()
    size = os.path.getsize(manifest)

    def dd():
        return timed(["dd", "if=/dev/zero", f"of={x}", f"bs={MIB}", f"count={size // MIB}", "conv=fsync"])
    t_ours, t_dd = alternate(rounds, ours, dd)
    for f in (out_file, manifest, x):
        os.remove(f)
    rate = size / t_ours / 1e6
    return [("manifest text of a whole run (MB/s)", rate, ">= 100",
             f"{size / 1e6:.0f} MB in {t_ours:.2f} s; dd of the same size {t_dd:.2f} s, "
             f"ratio {t_ours / t_dd:.2f}")] + run_float_manifests(cli, d, rounds)


# The floating types whose iterations of 2000000 values, step 0.1, have their manifests timed
# (most of those values need all their digits).
FLOAT_TYPES = ("Float", "Double", "Long Double")


def run_float_manifests(cli, d, rounds):
    """The manifest of a floating iteration in MB/s of manifest text, each
    alternately with the manifest of the flat iteration of as many "Unsigned
    Int" values; the old manifest and output go first, untimed."""
    out, flat_out = os.path.join(d, "FI.bin"), os.path.join(d, "UI.bin")
    manifest, flat_manifest = os.path.join(d, "FI.jsonl"), os.path.join(d, "UI.jsonl")
    alg_flat = os.path.join(d, "flat2m.vrl")
    write_alg(alg_flat, "Unsigned Int;;;Последовательный перебор;;;0;;;1999999;;;1\r\n")

    def with_manifest(alg, out, man):
        if os.path.exists(man):
            os.remove(man)
        return generate_fresh(cli, alg, ["--manifest", man], out)
    results = []
    for t in FLOAT_TYPES:
        alg = os.path.join(d, "float_iteration.vrl")
        write_alg(alg, iteration(t, 0, "199999.9", "0.1"))
        t_ours, t_flat = alternate(rounds, lambda: with_manifest(alg, out, manifest),
                                   lambda: with_manifest(alg_flat, flat_out, flat_manifest))
        size, flat_size = os.path.getsize(manifest), os.path.getsize(flat_manifest)
        results.append((f"manifest of a {t} iteration (MB/s of manifest)", size / t_ours / 1e6, ">= 1000",
                        f"{size / 1e6:.0f} MB in {t_ours:.2f} s; the flat iteration's manifest "
                        f"{flat_size / t_flat / 1e6:.0f} MB/s"))
        print(results[-1], flush=True)
    for f in (out, flat_out, manifest, flat_manifest):
        os.remove(f)
    return results


def fixed(t, v):
    return f"{t};;;Фиксированное значение;;;{v}\r\n"


def random_of(t, n):
    return f"{t};;;Произвольно чисел/символов;;;{n}\r\n"


def iteration(t, a, b, step):
    return f"{t};;;Последовательный перебор;;;{a};;;{b};;;{step}\r\n"


def frame27(k):
    """A 27-byte frame with its counter and time as fixed values."""
    return (fixed("Word", 43981) + fixed("Unsigned Int", k) + fixed("Double", f"{k * 0.02:.2f}")
            + fixed("Short Signed Int", -k % 30000) + fixed("Short Unsigned Int", 1200) + fixed("Byte", k % 256)
            + fixed("Byte", 7) + fixed("Float", 2.5) + fixed("Bool", 1) + fixed("Word", 65535))


# Shapes that real formats take: (algorithm, options, target per byte against the flat iteration).
SHAPES = {
    "24-byte frames with seeded random fields (2796202 passes)": (
        BEGIN % 2796202 + fixed("Word", 43981) + random_of("Unsigned Int", 1) + fixed("Double", 1.5)
        + random_of("Unsigned Char", 8) + fixed("Bool", 1) + fixed("Byte", 7) + END, ["--seed", "1"], "<= 2"),
    "64 MiB of random Unsigned Char, seeded": (random_of("Unsigned Char", 64 * MIB), ["--seed", "1"], "<= 2"),
    "cycle around 64 fixed Unsigned Char": (
        BEGIN % (GIB // 64) + "".join(fixed("Unsigned Char", k) for k in range(64)) + END, [], "<= 2"),
    "cycle around 65 fixed Unsigned Char": (
        BEGIN % (GIB // 65) + "".join(fixed("Unsigned Char", k) for k in range(65)) + END, [], "<= 2"),
    "999 frames of 27 bytes as 9990 fixed blocks": (
        BEGIN % (GIB // (999 * 27)) + "".join(frame27(k) for k in range(999)) + END, [], "<= 2"),
    "Double iteration step 0.5": (iteration("Double", 0, "67108863.5", "0.5"), [], "<= 1.5"),
    "Double iteration step 0.1": (iteration("Double", 0, "13421772.7", "0.1"), [], "<= 1.5"),
    "Long Double iteration step 0.1": (iteration("Long Double", 0, "10737418.1", "0.1"), [], "<= 2"),
    "symbols \"telemetry\" N times": (
        "AnsiString;;;Строка символов;;;telemetry;;;%d\r\n" % (GIB // 9), [], "<= 1.5"),
    "symbols \"telemetry\" N times, --record-numbers": (
        "AnsiString;;;Строка символов;;;telemetry;;;%d\r\n" % (GIB // 22), ["--record-numbers"], "<= 1.5"),
    "10 nested cycles 2x2x8^8 around one fixed Unsigned Int": (
        BEGIN % 2 + BEGIN % 2 + BEGIN % 8 * 8 + FIXED_UINT + END * 10, [], "<= 1.5"),
    "256 MiB of random Unsigned Char, seeded": (random_of("Unsigned Char", 256 * MIB), ["--seed", "1"], "<= 1.5"),
    "256 MiB of random Bool, seeded": (random_of("Bool", 256 * MIB), ["--seed", "1"], "<= 1.5"),
    "256 MiB of random Float, seeded": (random_of("Float", 64 * MIB), ["--seed", "1"], "<= 1.5"),
    "256 MiB of random Double, seeded, --big-endian": (
        random_of("Double", 32 * MIB), ["--seed", "1", "--big-endian"], "<= 1.5"),
    "250 MiB of random Long Double, seeded": (random_of("Long Double", 25 * MIB), ["--seed", "1"], "<= 1.5"),
    "Double iteration step 1, --big-endian": (iteration("Double", 0, GIB // 8 - 1, 1), ["--big-endian"], "<= 1.5"),
    "Long Double iteration step 1, --big-endian": (
        iteration("Long Double", 0, GIB // 10 - 1, 1), ["--big-endian"], "<= 1.5"),
    "Long Double counter step 0.001 in a cycle": (
        BEGIN % (GIB // 10) + "Long Double;;;Счётчик;;;0;;;0.001\r\n" + END, [], "<= 1.5"),
}

# The shapes whose kernels have a vector form, measured again with the plain
# kernels (VERTULAN_PLAIN_KERNELS=1: what a processor without AVX-512 runs),
# the flat iteration of the same invocation too.
PLAIN_SHAPES = [
    "24-byte frames with seeded random fields (2796202 passes)",
    "64 MiB of random Unsigned Char, seeded",
    "256 MiB of random Unsigned Char, seeded",
    "256 MiB of random Bool, seeded",
    "256 MiB of random Float, seeded",
    "256 MiB of random Double, seeded, --big-endian",
    "250 MiB of random Long Double, seeded",
]
PLAIN_ENV = {"VERTULAN_PLAIN_KERNELS": "1"}

def function(t, shape, amplitude, offset, period, phase, noise=None):
    extra = "" if noise is None else f";;;{noise}"
    return f"{t};;;Функция;;;{shape};;;{amplitude};;;{offset};;;{period};;;{phase}{extra}\r\n"


# A device frame of signals and the same frame of fixed values: a sync word, a
# sine, a triangle and a noisy sine (12 bytes), 2^24 passes (192 MiB).
SIGNAL_PASSES = 1 << 24
SIGNAL_FRAME = (BEGIN % SIGNAL_PASSES + fixed("Word", 60304)
                + function("Signed Int", "синус", 100000, 0, 1000, 0)
                + function("Float", "треугольник", 5, 0, 360, 0)
                + function("Short Signed Int", "синус", 10000, 0, 500, 0, 30) + END)
FIXED_FRAME = (BEGIN % SIGNAL_PASSES + fixed("Word", 60304) + fixed("Signed Int", 12345) + fixed("Float", 2.5)
               + fixed("Short Signed Int", -300) + END)


def run_signals(cli, d, rounds):
    """The frame of signals per byte against the same frame of fixed values,
    alternately (both --seed 1)."""
    alg_signals, alg_fixed = os.path.join(d, "signals.vrl"), os.path.join(d, "fixed.vrl")
    write_alg(alg_signals, SIGNAL_FRAME)
    write_alg(alg_fixed, FIXED_FRAME)
    out = os.path.join(d, "Signals.bin")
    size = SIGNAL_PASSES * 12

    def one(alg):
        t = generate_fresh(cli, alg, ["--seed", "1"], out)
        assert os.path.getsize(out) == size
        return t
    t_signals, t_fixed = alternate(rounds, lambda: one(alg_signals), lambda: one(alg_fixed))
    os.remove(out)
    result = ("2^24 frames: sine, triangle, noisy sine / fixed (per byte)", t_signals / t_fixed, "<= 2",
              f"{size / MIB:.0f} MiB in {t_signals:.2f} s / {t_fixed:.2f} s")
    print(result, flush=True)
    return [result]


def counter(t, start, step):
    return f"{t};;;Счётчик;;;{start};;;{step}\r\n"


def counter_frame(random_float=True):
    """The frame of examples/counter_frames.vrl (without its random Float when asked)."""
    return (fixed("Word", 60304) + counter("Unsigned Int", 0, 1) + counter("Double", 0, "0.001")
            + iteration("Short Signed Int", -300, 300, 300)
            + (random_of("Float", 2) if random_float else "") + counter("Byte", 250, 1))


# Cycles inside cycles and the frames of counters: (algorithm, options, target per byte against the
# flat iteration).
NESTED = {
    "counter in an inner cycle of 4 (986895 outer passes)": (
        BEGIN % 986895 + fixed("Word", 43981) + BEGIN % 4 + counter("Unsigned Int", 0, 1)
        + fixed("Short Signed Int", -3) + END + fixed("Double", 1.5) + END, [], "<= 2"),
    "counters at three nesting levels (2^20 x 4 x 4)": (
        BEGIN % (1 << 20) + counter("Unsigned Int", 0, 1) + BEGIN % 4 + counter("Word", 7, 3)
        + BEGIN % 4 + counter("Byte", 0, 1) + fixed("Double", 2.5) + END + END + END, [], "<= 2"),
    "seeded random text in frames (2^24 passes)": (
        BEGIN % (1 << 24) + fixed("Word", 43981) + "AnsiString;;;Произвольно чисел/символов;;;1\r\n"
        + fixed("Byte", 7) + END, ["--seed", "1"], "<= 2"),
    "counter in a cycle of 1 inside a cycle (2^24 passes)": (
        BEGIN % (1 << 24) + fixed("Word", 43981) + BEGIN % 1 + counter("Unsigned Int", 0, 1) + END
        + fixed("Double", 1.5) + END, [], "<= 2"),
    "cycle of 9998 fixed Unsigned Char": (
        BEGIN % (GIB // 9998) + "".join(fixed("Unsigned Char", k % 256) for k in range(9998)) + END, [], "<= 1.5"),
    "frames of a counter, a time counter and fixed values": (
        BEGIN % (1 << 25) + fixed("Word", 43981) + counter("Unsigned Int", 0, 1) + counter("Double", 0, "0.02")
        + fixed("Short Unsigned Int", 1200) + fixed("Byte", 7) + END, [], "<= 2"),
    "frames of a counter, a time counter and fixed values, --big-endian": (
        BEGIN % (1 << 25) + fixed("Word", 43981) + counter("Unsigned Int", 0, 1) + counter("Double", 0, "0.02")
        + fixed("Short Unsigned Int", 1200) + fixed("Byte", 7) + END, ["--big-endian"], "<= 2"),
    "the frame of examples/counter_frames.vrl, --seed 1 (2^25 passes)": (
        BEGIN % (1 << 25) + counter_frame() + END, ["--seed", "1"], "<= 2"),
}


def generate_fresh(cli, alg, opts, out, env=None):
    """A timed run of generate; the old output goes first, untimed."""
    if os.path.exists(out):
        os.remove(out)
    return timed([cli, "generate", alg, "-o", out] + opts, env=env)


def run_shapes(cli, d, rounds, match=None, shapes=None):
    """Each shape per byte against the flat 1 GiB iteration, alternately; the
    shapes of PLAIN_SHAPES and the CRC options once more with the plain
    kernels (both runs of the pair); the CRC options against the same run
    without them; the manifest of frames in MB/s of manifest text. `match`
    keeps only the shapes whose names hold it (and leaves out the CRC options
    and the manifest)."""
    alg_iter = os.path.join(d, "iter.vrl")
    write_alg(alg_iter, ITERATION_1GIB)
    flat_file, shape_file = os.path.join(d, "Flat.bin"), os.path.join(d, "Shape.bin")
    plain_env = dict(os.environ, **PLAIN_ENV)

    def generate(alg, opts, out, env=None):
        return generate_fresh(cli, alg, opts, out, env)

    def flat(opts=(), env=None):
        t = generate(alg_iter, list(opts), flat_file, env)
        assert os.path.getsize(flat_file) >= GIB
        return t

    results = []
    if shapes is not None:
        runs = [(name, shape, None, "") for name, shape in shapes.items()]
    else:
        runs = [(name, shape, None, "") for name, shape in SHAPES.items()]
        runs += [(name, SHAPES[name], plain_env, ", plain kernels") for name in PLAIN_SHAPES]
    for i, (name, (text, opts, target), env, suffix) in enumerate(runs):
        if match and match not in name:
            continue
        alg = os.path.join(d, f"shape{i}.vrl")
        write_alg(alg, text)
        t_shape, t_flat = alternate(rounds, lambda alg=alg, opts=opts, env=env: generate(alg, opts, shape_file, env),
                                    lambda env=env: flat(env=env))
        size = os.path.getsize(shape_file)
        ratio = (t_shape / size) / (t_flat / GIB)
        results.append((name + suffix + " / flat (per byte)", ratio, target,
                        f"{size / MIB:.0f} MiB in {t_shape:.3f} s / {t_flat:.3f} s"))
        print(results[-1], flush=True)
        os.remove(shape_file)
    if match or shapes is not None:
        if os.path.exists(flat_file):
            os.remove(flat_file)
        return results
    for opt in ("--crc-end", "--crc-begin"):
        for env, suffix in ((None, ""), (plain_env, ", plain kernels")):
            t_crc, t_plain = alternate(rounds, lambda opt=opt, env=env: flat([opt], env), lambda env=env: flat(env=env))
            results.append((f"1 GiB iteration {opt}{suffix} / without", t_crc / t_plain, "<= 1.25",
                            f"{t_crc:.2f} s / {t_plain:.2f} s"))
            print(results[-1], flush=True)
    os.remove(flat_file)

    return results + run_frames_manifest(cli, d, rounds)


# A frame of 30 fields: a start byte, a counting sequence number, 27 fixed
# words and one more field at its end: a computed one over the 29 before it,
# or a fixed value of the same type in its place. 2^23 frames (some 500 MiB).
FRAMES_COMPUTED = 1 << 23


def frame30(last):
    fields = ("Unsigned Char;;;Фиксированное значение;;;126\r\n" + "Unsigned Int;;;Счётчик;;;0;;;1\r\n"
              + "".join("Word;;;Фиксированное значение;;;%d\r\n" % (1000 + 37 * k) for k in range(27)))
    return BEGIN % FRAMES_COMPUTED + fields + last + END


COMPUTED = {
    "CRC-16/CCITT-FALSE": ("Word;;;Контрольная сумма;;;CRC-16/CCITT-FALSE;;;1;;;29\r\n",
                           "Word;;;Фиксированное значение;;;4660\r\n", "<= 2.0"),
    "CRC-32": ("DWord;;;Контрольная сумма;;;CRC-32;;;1;;;29\r\n",
               "DWord;;;Фиксированное значение;;;305419896\r\n", "<= 1.25"),
    "length": ("Word;;;Длина;;;1;;;29;;;0\r\n", "Word;;;Фиксированное значение;;;4660\r\n", "<= 1.25"),
}


def run_computed(cli, d, rounds):
    """Frames whose last field is computed from the 29 before it, per byte,
    alternately with the same frames with a fixed value in its place."""
    results = []
    computed_file, fixed_file = os.path.join(d, "Computed.bin"), os.path.join(d, "Fixed.bin")
    for name, (field, fixed, target) in COMPUTED.items():
        alg, alg_fixed = os.path.join(d, "computed.vrl"), os.path.join(d, "fixed.vrl")
        write_alg(alg, frame30(field))
        write_alg(alg_fixed, frame30(fixed))
        t_computed, t_fixed = alternate(rounds, lambda: generate_fresh(cli, alg, [], computed_file),
                                        lambda: generate_fresh(cli, alg_fixed, [], fixed_file))
        size, fixed_size = os.path.getsize(computed_file), os.path.getsize(fixed_file)
        assert size == fixed_size
        results.append((f"30-field frames with a {name} / with a fixed value", t_computed / t_fixed, target,
                        f"{size / MIB:.0f} MiB in {t_computed:.2f} s / {t_fixed:.2f} s"))
        print(results[-1], flush=True)
        os.remove(computed_file)
        os.remove(fixed_file)
    return results


def run_frames_manifest(cli, d, rounds):
    """The manifest of 27-byte frames in MB/s of manifest text, alternately with
    the manifest of a flat iteration of as many values; the old manifest goes
    first too, untimed, as the old output does."""
    shape_file, flat_file = os.path.join(d, "Shape.bin"), os.path.join(d, "Flat.bin")
    alg = os.path.join(d, "frames27.vrl")
    write_alg(alg, BEGIN % 200000 + frame27(5) + END)
    alg_flat = os.path.join(d, "flat2m.vrl")
    write_alg(alg_flat, "Unsigned Int;;;Последовательный перебор;;;0;;;1999999;;;1\r\n")
    manifest, flat_manifest = os.path.join(d, "F.jsonl"), os.path.join(d, "G.jsonl")

    def with_manifest(alg, out, man):
        if os.path.exists(man):
            os.remove(man)
        return generate_fresh(cli, alg, ["--manifest", man], out)
    t_manifest, t_flat_manifest = alternate(rounds, lambda: with_manifest(alg, shape_file, manifest),
                                            lambda: with_manifest(alg_flat, flat_file, flat_manifest))
    size, flat_size = os.path.getsize(manifest), os.path.getsize(flat_manifest)
    result = ("manifest of 27-byte frames (MB/s of manifest)", size / t_manifest / 1e6, ">= 1000",
              f"{size / 1e6:.0f} MB in {t_manifest:.2f} s; the flat iteration's manifest "
              f"{flat_size / t_flat_manifest / 1e6:.0f} MB/s ({flat_size / 1e6:.0f} MB in {t_flat_manifest:.2f} s)")
    print(result, flush=True)
    for f in (shape_file, manifest, flat_file, flat_manifest):
        os.remove(f)
    return [result]


def run_wine(cli, build, d, rounds):
    """vertulan-cli.exe under Wine against the Linux build, 1 GiB with --crc-end
    into the same folder (recorded, no target: Wine's own calls weigh most)."""
    exe = os.path.join(build, "windows/src/cli/vertulan-cli.exe")
    wine = shutil.which("wine64") or ("/usr/lib/wine/wine64" if os.path.exists("/usr/lib/wine/wine64") else None)
    name = "1 GiB iteration --crc-end: vertulan-cli.exe under Wine / Linux"
    if not wine or not os.path.exists(exe):
        return [(name, float("nan"), "record", "no wine64 or no vertulan-cli.exe")]
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(WINEPREFIX=os.path.join(build, "bench-wine-prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    alg = os.path.join(d, "iter.vrl")
    write_alg(alg, ITERATION_1GIB)
    out = os.path.join(d, "Out.bin")
    # The prefix is made by the first start: not timed.
    subprocess.run([wine, exe, "--version"], env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def windows():
        t = timed([wine, exe, "generate", "iter.vrl", "-o", "Out.bin", "--crc-end"], cwd=d, env=env)
        assert os.path.getsize(out) == GIB + 8
        return t

    def linux():
        t = timed([cli, "generate", "iter.vrl", "-o", "Out.bin", "--crc-end"], cwd=d)
        assert os.path.getsize(out) == GIB + 8
        return t
    t_win, t_lin = alternate(rounds, windows, linux)
    os.remove(out)
    return [(name, t_win / t_lin, "record", f"{t_win:.2f} s / {t_lin:.2f} s")]


# The types of the 10000-block algorithm, with their width and the values
# they hold (Bool two, the one-byte types 256).
TYPES17 = [("Signed Int", 4, -2**31, 2**31 - 1), ("Unsigned Int", 4, 0, 2**32 - 1),
           ("Short Signed Int", 2, -32768, 32767), ("Short Unsigned Int", 2, 0, 65535),
           ("Long Long Signed Int", 8, -2**63, 2**63 - 1), ("Long Long Unsigned Int", 8, 0, 2**63),
           ("Float", 4, -2**24, 2**24), ("Double", 8, -2**53, 2**53), ("Long Double", 10, -2**60, 2**60),
           ("Word", 2, 0, 65535), ("DWord", 4, 0, 2**32 - 1), ("Bool", 1, 0, 1), ("Byte", 1, 0, 255),
           ("Signed Char", 1, -128, 127), ("Unsigned Char", 1, 0, 255), ("Signed __Int64", 8, -2**63, 2**63 - 1),
           ("Unsigned __Int64", 8, 0, 2**63)]


def blocks10000(block_bytes):
    """10000 blocks, block k an iteration step 1 of type k mod 17 of about
    `block_bytes` bytes (fewer where the type holds fewer values); the text of
    the algorithm and the size of the file it writes."""
    lines, size = [], 0
    for k in range(10000):
        name, width, lo, hi = TYPES17[k % 17]
        n = max(2, block_bytes // width)
        begin = lo if hi - lo + 1 <= n else 0
        end = min(hi, begin + n - 1)
        size += (end - begin + 1) * width
        lines.append(iteration(name, begin, end, 1))
    return "".join(lines), size


def run_measured(cmd):
    """Wall time, peak RSS (KiB, by /usr/bin/time: the RSS of a child that
    Python forks would count Python's own pages) and exit status of one run."""
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M %x"] + cmd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    rss, status = proc.stderr.decode("utf-8", "replace").strip().splitlines()[-1].split()[-2:]
    return elapsed, int(rss), int(status)


def run_loading(cli, d, rounds):
    """The 10000-block algorithm per byte against the flat iteration (two
    sizes of block), beside the floor (the same bytes from one block against
    the flat iteration) and against that floor (what the blocks themselves
    cost), the speed of reading it (`check` less the start of the program),
    the peak memory of its run, its `check` and its `describe`, and the peak
    memory of the run of every other shape."""
    alg_iter = os.path.join(d, "iter.vrl")
    write_alg(alg_iter, ITERATION_1GIB)
    flat_file, shape_file = os.path.join(d, "Flat.bin"), os.path.join(d, "Shape.bin")
    results = []

    def peak(cmd, out=None):
        """The peak RSS of one run (untimed), its old output deleted first."""
        if out and os.path.exists(out):
            os.remove(out)
        _, rss, rc = run_measured(cmd)
        assert rc == 0, (cmd, rc)
        return rss

    flat_rss = [peak([cli, "generate", alg_iter, "-o", flat_file], flat_file)]
    for block_bytes in (512, 65536):
        text, size = blocks10000(block_bytes)
        alg = os.path.join(d, f"blocks10000_{block_bytes}.vrl")
        write_alg(alg, text)
        t_shape, t_flat = alternate(rounds, lambda alg=alg: generate_fresh(cli, alg, [], shape_file),
                                    lambda: generate_fresh(cli, alg_iter, [], flat_file))
        assert os.path.getsize(shape_file) == size
        rs = [peak([cli, "generate", alg, "-o", shape_file], shape_file)]
        results.append((f"10000 blocks of 17 types, ~{block_bytes} B a block / flat (per byte)",
                        (t_shape / size) / (t_flat / GIB), "<= 1.5",
                        f"{size / MIB:.1f} MiB in {t_shape * 1000:.1f} ms / {t_flat:.3f} s; "
                        f"peak RSS {max(rs) / 1024:.1f} MiB"))
        print(results[-1], flush=True)
        # The floor of the same size: one block writing as many bytes.
        one = os.path.join(d, "one_block.vrl")
        write_alg(one, iteration("Unsigned Int", 0, size // 4 - 1, 1))
        t_one, t_flat = alternate(rounds, lambda: generate_fresh(cli, one, [], shape_file),
                                  lambda: generate_fresh(cli, alg_iter, [], flat_file))
        one_size = os.path.getsize(shape_file)
        results.append((f"  the same size from one block / flat (per byte): the floor", (t_one / one_size) / (t_flat / GIB),
                        "record", f"{one_size / MIB:.1f} MiB in {t_one * 1000:.1f} ms / {t_flat:.3f} s"))
        print(results[-1], flush=True)
        # What the 10000 blocks cost beyond the floor: against the same bytes
        # from one block, the two alternately (the engine's own cost; the
        # start of the process is in both).
        t_many, t_one = alternate(max(rounds, 15), lambda alg=alg: generate_fresh(cli, alg, [], shape_file),
                                  lambda: generate_fresh(cli, one, [], shape_file))
        results.append((f"  10000 blocks / the same size from one block (per byte)",
                        (t_many / size) / (t_one / one_size), "record",
                        f"{t_many * 1000:.1f} ms / {t_one * 1000:.1f} ms: {(t_many - t_one * size / one_size) * 1000:.1f} ms "
                        f"for the blocks"))
        print(results[-1], flush=True)
        os.remove(shape_file)
    os.remove(flat_file)

    # Reading the algorithm: `check` (read, prepared, checked) less the start
    # of the program (`--version`), alternately.
    text, _ = blocks10000(512)
    alg = os.path.join(d, "blocks10000_512.vrl")
    vrl_size = os.path.getsize(alg)
    t_check, t_start = alternate(max(rounds, 15), lambda: timed([cli, "check", alg], check=False),
                                 lambda: timed([cli, "--version"]))
    rc_rss = [run_measured([cli, "check", alg])[1]]
    results.append(("10000-block algorithm: check less the start (MB/s of .vrl)", vrl_size / (t_check - t_start) / 1e6,
                    "record", f"{vrl_size / 1e3:.0f} kB in {(t_check - t_start) * 1000:.1f} ms "
                    f"(check {t_check * 1000:.1f} ms, start {t_start * 1000:.1f} ms); peak RSS of check "
                    f"{max(rc_rss) / 1024:.1f} MiB"))
    print(results[-1], flush=True)
    ksy = os.path.join(d, "Layout.ksy")
    rd = []
    for _ in range(3):
        _, rss, rc = run_measured([cli, "describe", alg, "-o", ksy])
        rd.append(rss)
    results.append(("describe of the 10000-block algorithm: peak RSS (MiB)", max(rd) / 1024, "< 16",
                    f"{os.path.getsize(ksy) / 1e6:.1f} MB of .ksy, exit {rc}"))
    print(results[-1], flush=True)
    os.remove(ksy)

    # Peak memory of one run of every other shape, against the flat run's.
    worst = (0, "")
    for name, (text, opts) in list({n: (t, []) for n, (t, _, _) in CYCLES.items()}.items()) + \
            [(n, (t, o)) for n, (t, o, _) in SHAPES.items()]:
        alg = os.path.join(d, "memory.vrl")
        write_alg(alg, text)
        if os.path.exists(shape_file):
            os.remove(shape_file)
        _, rss, _ = run_measured([cli, "generate", alg, "-o", shape_file] + opts)
        worst = max(worst, (rss, name))
    if os.path.exists(shape_file):
        os.remove(shape_file)
    results.append(("peak RSS of the worst other shape (MiB)", worst[0] / 1024, "record",
                    f"{worst[1]}; the flat run {max(flat_rss) / 1024:.1f} MiB"))
    print(results[-1], flush=True)
    return results


if __name__ == "__main__":
    sys.exit(main())

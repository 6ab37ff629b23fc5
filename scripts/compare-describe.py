#!/usr/bin/env python3
"""Compares `vertulan-cli describe` of two builds: the .ksy on standard output,
the notes and messages on standard error and the exit status, byte for byte.

Runs both on every .vrl of examples/ and tests/data/ with every combination of
the options that change a layout, then on random algorithms (every type of the
catalogue, every method, nested cycles, texts, odd values), each with a few
random combinations of those options.

    scripts/compare-describe.py --baseline OLD/vertulan-cli --candidate build/src/cli/vertulan-cli
"""
import argparse
import itertools
import os
import random
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

OPTIONS = ["--crc-begin", "--crc-end", "--null-terminator", "--record-numbers", "--big-endian"]
ALL_COMBINATIONS = [
    [o for o, on in zip(OPTIONS, bits) if on] for bits in itertools.product([False, True], repeat=len(OPTIONS))
]

TYPES = [
    "Signed Int", "Unsigned Int", "Short Signed Int", "Short Unsigned Int", "Long Signed Int",
    "Long Unsigned Int", "Long Long Signed Int", "Long Long Unsigned Int", "Signed Long", "Unsigned Long",
    "Signed Long Long", "Unsigned Long Long", "Float", "Float Long", "Float Long Long", "Double",
    "Long Double", "Single", "Signed __Int64", "Unsigned __Int64", "Word", "DWord", "Bool", "Byte",
    "Signed Char", "Unsigned Char", "String", "AnsiString", "NULL-терминатор (1Б)",
]
NUMBER_TYPES = TYPES[:26]
TEXT_TYPES = ["String", "AnsiString"]
CYCLE_BEGIN, CYCLE_END, NO_METHOD = "Начало ЦИКЛа", "Конец ЦИКЛа", "(без метода)"
FIXED, ITERATION, SYMBOLS, RANDOM, COUNTER = (
    "Фиксированное значение", "Последовательный перебор", "Строка символов",
    "Произвольно чисел/символов", "Счётчик")

# Values at and beyond the limits of the types, fractions, exponents, texts
# that are no numbers.
ODD_VALUES = [
    "0", "1", "-1", "2", "3", "-2", "7", "10", "100", "127", "128", "-128", "-129", "255", "256", "250",
    "32767", "-32768", "65535", "65536", "2147483647", "-2147483648", "2147483648", "4294967295",
    "4294967296", "9007199254740992", "9007199254740993", "-9007199254740993", "4503599627370496",
    "9223372036854775807", "-9223372036854775808", "9223372036854775808", "18446744073709551615",
    "18446744073709551616", "0.1", "0.5", "-0.5", "2.5", "0.001", "1e-300", "1e300", "1e38", "3.4e38",
    "3.5e38", "-3.4e10", "1e19", "1e4932", "16777217", "0.3333333333333333", "-0", "1,5", "abc", "",
    " 5", "5 ", "+3", ".5", "5.", "1e", "nan", "inf",
]
SMALL_COUNTS = ["0", "1", "2", "3", "4", "5", "8", "12", "64", "65", "100", "2.5", "1", "2", "3", "-1", "0.5"]
BIG_COUNTS = ["1000", "100000", "1e6", "268435456", "1e9", "2147483647", "4294967296", "1e19"]
TEXTS = [
    "a", "abc", "Запись", "Телеметрия \"кадр\" \\ 1", "x y", "№", "конец", "tab\there", "\x7f",
    "\x98", "a\x98b", "ПРИВЕТ", "1", "0", "  spaced  ", "e\u0451\u0401", "semi;colon",
]


def cp1251(text):
    return text.encode("cp1251", errors="replace") if "\x98" not in text else b"\x98".join(
        part.encode("cp1251", errors="replace") for part in text.split("\x98"))


def pick_count(rng):
    return rng.choice(BIG_COUNTS) if rng.random() < 0.08 else rng.choice(SMALL_COUNTS)


UNSIGNED = {"Unsigned Int", "Short Unsigned Int", "Long Unsigned Int", "Long Long Unsigned Int", "Unsigned Long",
            "Unsigned Long Long", "Unsigned __Int64", "Word", "DWord", "Byte", "Unsigned Char", "Bool"}
SIXTY_FOUR = {"Long Long Signed Int", "Long Long Unsigned Int", "Signed Long Long", "Unsigned Long Long",
              "Signed __Int64", "Unsigned __Int64"}
BIG_VALUES = ["4294967296", "-4294967296", "9007199254740993", "-9007199254740993", "4503599627370497",
              "9223372036854775807", "-9223372036854775808", "9223372036854775000", "-2147483649", "2147483648",
              "1e18", "-1e18", "1099511627776"]
FLOATING = {"Float", "Float Long", "Float Long Long", "Double", "Long Double", "Single"}


def number(rng, kind=None, odd=0.12):
    """Mostly a value the type holds (whole for integers), now and then an odd one."""
    if rng.random() < odd:
        return rng.choice(ODD_VALUES)
    if kind in SIXTY_FOUR and rng.random() < 0.3:
        return rng.choice(BIG_VALUES)
    if kind in FLOATING and rng.random() < 0.5:
        return repr(round(rng.uniform(-1000, 1000), rng.randint(0, 4)))
    if kind == "Bool":
        return str(rng.randint(0, 1))
    low = 0 if kind in UNSIGNED else -300
    return str(rng.randint(low, 300))


def data_line(rng):
    r = rng.random()
    if r < 0.05:  # a method the type's panel does not offer, or none at all
        return [rng.choice(TYPES + ["Unknown"]), rng.choice([FIXED, ITERATION, RANDOM, COUNTER, SYMBOLS, "?"]),
                number(rng), number(rng), number(rng)]
    method = rng.choice([FIXED, ITERATION, SYMBOLS, RANDOM, COUNTER, COUNTER, ITERATION])
    if method == SYMBOLS:
        kind = rng.choice(TEXT_TYPES + TEXT_TYPES + [rng.choice(TYPES)])
        text = rng.choice(TEXTS) if rng.random() < 0.97 else " "  # a blank, which the loader drops
        return [kind, SYMBOLS, text, pick_count(rng)]
    if method == RANDOM:
        return [rng.choice(TYPES), RANDOM, pick_count(rng)]
    kind = rng.choice(NUMBER_TYPES)
    if method == FIXED:
        return [kind, FIXED, number(rng, kind)]
    if method == COUNTER:
        if kind == "Bool" and rng.random() < 0.8:  # which no counter takes
            kind = "Byte"
        return [kind, COUNTER, number(rng, kind), rng.choice(["1", "-1", "2", "3", "-2", "7", number(rng, kind)])]
    # Iterations: mostly small runs, some long or cut short, some of odd values.
    if rng.random() < 0.5:
        a = rng.randint(-50, 50)
        b = a + rng.choice([-1, 1]) * rng.randint(0, 80)
        step = rng.choice(["1", "2", "3", "-1", "-3", "0.5", "0.25", "2.5", "7", "0.1"])
        return [kind, ITERATION, str(a), str(b), step]
    if rng.random() < 0.2:
        return [kind, ITERATION, "0", rng.choice(BIG_COUNTS), rng.choice(["1", "0.5", "3"])]
    return [kind, ITERATION, number(rng, kind), number(rng, kind), number(rng, kind, 0.3)]


def algorithm(rng):
    lines, depth = [], 0
    for _ in range(rng.randint(0, 14)):
        r = rng.random()
        if r < 0.15 and depth < 4:
            passes = rng.choice(["0", "1", "2", "3", "4", "5", "10", "1000", "100000", "2147483647"]
                                if rng.random() < 0.97 else ["2.5", "-1", "x"])
            lines.append([CYCLE_BEGIN, NO_METHOD, passes])
            depth += 1
        elif r < 0.27 and depth > 0:
            lines.append([CYCLE_END, NO_METHOD, "0"])
            depth -= 1
        else:
            lines.append(data_line(rng))
    if rng.random() > 0.03:  # now and then a cycle left open
        lines += [[CYCLE_END, NO_METHOD, "0"]] * depth
    return b"".join(b";;;".join(cp1251(f) for f in line) + b"\r\n" for line in lines)


TIMEOUT = 60


def run(cli, args):
    try:
        p = subprocess.run([cli, "describe"] + args, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return "timeout", b"", b""
    return p.returncode, p.stdout, p.stderr


def compare(job):
    baseline, candidate, path, options = job
    old = run(baseline, [path] + options)
    new = run(candidate, [path] + options)
    return job, old, new


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--candidate", required=True)
    parser.add_argument("--count", type=int, default=3000, help="random algorithms (default 3000)")
    parser.add_argument("--combinations", type=int, default=6, help="option combinations per random algorithm")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--keep", help="folder for the random algorithms (default: a temporary one)")
    parser.add_argument("--timeout", type=int, default=TIMEOUT, help="seconds a run may take (default %(default)s)")
    a = parser.parse_args()
    globals()["TIMEOUT"] = a.timeout

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    jobs = []
    for folder in ("examples", "tests/data"):
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if name.endswith(".vrl"):
                jobs += [(a.baseline, a.candidate, os.path.join(root, folder, name), c) for c in ALL_COMBINATIONS]

    temporary = None if a.keep else tempfile.TemporaryDirectory(prefix="compare-describe-")
    work = a.keep or temporary.name
    os.makedirs(work, exist_ok=True)
    rng = random.Random(a.seed)
    names = ["alg", "Алгоритм", "null", "Cycle 3", "long double", "x"]
    for i in range(a.count):
        path = os.path.join(work, "%s_%05d.vrl" % (rng.choice(names), i))
        with open(path, "wb") as f:
            f.write(algorithm(rng))
        for c in rng.sample(ALL_COMBINATIONS, a.combinations):
            jobs.append((a.baseline, a.candidate, path, c))

    differences = 0
    statuses = {}
    with ThreadPoolExecutor(a.jobs) as pool:
        for (_, _, path, options), old, new in pool.map(compare, jobs):
            statuses[old[0]] = statuses.get(old[0], 0) + 1
            if old[0] == "timeout" and new[0] != "timeout":
                # Where the baseline never ends there is nothing to compare with.
                print("BASELINE DID NOT END, the candidate did (status %s): %s %s" % (new[0], path, " ".join(options)))
            elif old != new:
                differences += 1
                if differences <= 10:
                    what = [n for n, x, y in zip(("status", "stdout", "stderr"), old, new) if x != y]
                    print("DIFFERENT (%s): %s %s" % (", ".join(what), path, " ".join(options)))
    print("%d runs compared, %d different; exit statuses of the baseline: %s" %
          (len(jobs), differences, ", ".join("%s: %d" % kv for kv in sorted(statuses.items(), key=str))))
    if temporary:
        temporary.cleanup()
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())

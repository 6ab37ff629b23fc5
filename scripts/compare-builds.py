#!/usr/bin/env python3
"""Compares two builds of vertulan-cli on the same algorithms.

    scripts/compare-builds.py OLD_CLI NEW_CLI [--count N] [--seed S] [--jobs J]
                              [--keep DIR] [--show N] [--case ID] [--no-fixtures]

Both programs run on every .vrl of examples/ and tests/data/ (check, describe,
generate with every combination of the flags, with a manifest, with a small
file size limit) and on N (default 2000) algorithms made up here: random types
of the type catalogue, texts included, every fill method with ordinary, odd and
out-of-range values, nested cycles with odd counts, frames of counters in cycles inside cycles,
empty strings, seeds and the
options --crc-begin --crc-end --null-terminator --record-numbers --big-endian
--manifest --no-overwrite, some under a file size limit (`ulimit -f`) that makes
a write fail somewhere in the run, followed by `check` and `describe`.

Each command runs in a folder of its own for each program, with the same
relative names, and everything it leaves is compared: its exit status, standard
output and standard error, and every file in the folder (output, manifest,
layout, leftovers; the random part of a temporary `.XXXXXX.part` name aside).
The algorithms come from a fixed seed, so a run can be repeated: `--case ID`
runs one case again (its id as printed), `--keep DIR` keeps each failing case's
folders there with a `repro.sh` that runs its commands again.

Runs without --seed whose algorithm draws random values follow the clock's
second; such a case is run again (up to ten times, each at the start of a
second) before its difference counts.

Prints the first differences and a summary line "N passed, M failed"; the exit
status is 0 when every case passed, 1 otherwise, 2 for a usage error.
"""
import argparse
import difflib
import multiprocessing
import os
import random
import re
import resource
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Every file a run may write is capped at this size (RLIMIT_FSIZE), so that no
# algorithm, however odd, fills the disk: a run that meets it fails as on a
# full disk, the same way in both builds.
DEFAULT_FILE_LIMIT = 8 << 20

# ----------------------------------------------------------------- the type catalogue
# (code, width, kind, minimum, maximum, methods) as src/core/catalogue.h has them.
# Methods: F fixed, I iteration, S symbols, R random, C counter. A new fill method
# is compared once it is here: its letter in METHODS with its caption, in the
# methods of the types that offer it, and a Maker.values_<letter> that makes
# its values (with odd ones where self.odd is set).
I32 = (-2147483648, 2147483647)
U32 = (0, 4294967295)
I64 = (-9223372036854775808, 9223372036854775807)
U64 = (0, 9223372036854775808)
FLT = (-9223372036854775808, 9223372036854775808)
TYPES = [
    ("Signed Int", 4, "int", *I32, "FIRC"),
    ("Unsigned Int", 4, "int", *U32, "FIRC"),
    ("Short Signed Int", 2, "int", -32768, 32767, "FIRC"),
    ("Short Unsigned Int", 2, "int", 0, 65535, "FIRC"),
    ("Long Signed Int", 4, "int", *I32, "FIRC"),
    ("Long Unsigned Int", 4, "int", *U32, "FIRC"),
    ("Long Long Signed Int", 8, "int", *I64, "FIRC"),
    ("Long Long Unsigned Int", 8, "int", *U64, "FIRC"),
    ("Signed Long", 4, "int", *I32, "FIRC"),
    ("Unsigned Long", 4, "int", *U32, "FIRC"),
    ("Signed Long Long", 8, "int", *I64, "FIRC"),
    ("Unsigned Long Long", 8, "int", *U64, "FIRC"),
    ("Float", 4, "float", *FLT, "FIRC"),
    ("Float Long", 4, "float", *FLT, "FIRC"),
    ("Float Long Long", 4, "float", *FLT, "FIRC"),
    ("Double", 8, "float", *FLT, "FIRC"),
    ("Long Double", 10, "float", *FLT, "FIRC"),
    ("Single", 4, "float", *FLT, "FIRC"),
    ("Signed __Int64", 8, "int", *I64, "FIRC"),
    ("Unsigned __Int64", 8, "int", *U64, "FIRC"),
    ("Word", 2, "int", 0, 65535, "FIRC"),
    ("DWord", 4, "int", *U32, "FIRC"),
    ("Bool", 1, "bool", 0, 1, "FIR"),
    ("Byte", 1, "int", 0, 255, "FIRC"),
    ("Signed Char", 1, "int", -128, 127, "FIRC"),
    ("Unsigned Char", 1, "int", 0, 255, "FIRC"),
    ("String", 1, "text", 0, 0, "SR"),
    ("AnsiString", 1, "text", 0, 0, "SR"),
    ("NULL-терминатор (1Б)", 1, "zero", 0, 0, "R"),
]
BEGIN, END = "Начало ЦИКЛа", "Конец ЦИКЛа"
NO_METHOD = "(без метода)"
METHODS = {"F": "Фиксированное значение", "I": "Последовательный перебор", "S": "Строка символов",
           "R": "Произвольно чисел/символов", "C": "Счётчик"}
FLAGS = ["--crc-begin", "--crc-end", "--null-terminator", "--record-numbers", "--big-endian"]

WORDS = ["telemetry", "VRTL", "frame", "Кадр", "телеметрии", "Датчик №1", "a", "ab c", "  padded  ",
         "x" * 7, "ёЁ", "end.", "0", "-12.5", "«кавычки»", "tab\there"]


def enc(text):
    return text.encode("cp1251")


# ----------------------------------------------------------------- algorithms made up here

class Maker:
    """One made-up algorithm, drawn from `rng` within about `budget` bytes of output."""

    def __init__(self, rng, budget, odd):
        self.rng = rng
        self.budget = budget
        self.odd = odd         # 0: values a run takes; 1: odd ones too (refusals, texts that are no numbers)
        self.lines = []        # bytes of each line, without its end
        self.bytes = 0         # estimated output bytes
        self.items = 0         # estimated values and texts (manifest lines)
        self.random = False    # a block draws random values
        self.depth = 0

    def room(self, mult, per):
        """How many values of `per` bytes still fit the budget at `mult` runs of the block."""
        left = max(0, self.budget - self.bytes)
        return max(0, left // max(1, mult * per))

    def spend(self, mult, values, per):
        self.bytes += mult * values * per
        self.items += mult * values

    def sequence(self, mult, top=False):
        r = self.rng
        for _ in range(r.randint(1, 8 if top else 4)):
            if self.depth < 4 and r.random() < (0.3 if top else 0.2):
                self.cycle(mult)
            else:
                self.block(mult)

    def cycle(self, mult):
        r = self.rng
        left = self.room(mult, 1)
        roll = r.random()
        if roll < 0.03 * self.odd:
            text, count = r.choice(["2.5", "-1", "", "abc", "2147483648", " 3", "1e2", "+4"]), 0
        else:
            if roll < 0.08:
                count = 0
            elif roll < 0.2:
                count = 1
            elif roll < 0.55:
                count = r.randint(2, 7)
            elif roll < 0.85:
                count = r.randint(8, 300)
            else:
                count = r.randint(300, 200000)
            count = min(count, max(1, left // 2)) if count > 1 else count
            text = str(count)
        self.lines.append(enc(f"{BEGIN};;;{NO_METHOD};;;{text}"))
        self.depth += 1
        # The body's values count as many times as the cycle runs (once when the
        # count does not parse: the run is then refused anyway).
        self.sequence(mult * max(count, 1))
        self.depth -= 1
        self.lines.append(enc(f"{END};;;{NO_METHOD};;;0"))

    def block(self, mult):
        r = self.rng
        roll = r.random()
        if roll < 0.015 * self.odd:   # a line that no run takes: an unknown type or method, values missing
            self.lines.append(r.choice([
                enc("Foo Type;;;Фиксированное значение;;;1"),
                enc("Signed Int;;;Что-то другое;;;1"),
                enc("Signed Int;;;Последовательный перебор;;;1;;;5"),
                enc("Bool;;;Счётчик;;;0;;;1"),
                enc("String;;;Фиксированное значение;;;5"),
                enc("Double;;;Строка символов;;;ab;;;2"),
                enc("NULL-терминатор (1Б);;;Строка символов;;;z;;;3"),
                enc("Byte;;;Счётчик;;;0"),
                enc("Word;;;Фиксированное значение"),
            ]))
            self.spend(mult, 2, 1)
            return
        t = r.choice(TYPES)
        code, width, kind, lo, hi, methods = t
        weights = {"F": 25, "I": 25, "S": 60, "R": 25, "C": 18}
        m = r.choices(methods, weights=[weights[c] for c in methods])[0]
        values = getattr(self, "values_" + m)(t, mult)
        self.lines.append(enc(f"{code};;;{METHODS[m]}") + b"".join(b";;;" + v for v in values))

    # -- numbers

    def number(self, t, wide=True, whole=False):
        """The text of a value of type t: mostly in range, sometimes at or past its limits, sometimes odd
        (`whole`: no fraction for an integer type unless odd values are asked for)."""
        r = self.rng
        code, width, kind, lo, hi, _ = t
        roll = r.random()
        if roll < 0.05 * self.odd:
            return r.choice(["1,5", "abc", "", " 12 ", "1e3", "-0", "0x10", "nan", "inf", "+7", "1.", ".5",
                             "-2.7", "1e-40", "3.4e38", "1e39", "99999999999999999999"])
        if roll < 0.12:
            return str(r.choice([lo, hi, 0, lo + 1, hi - 1] + [hi + 1, lo - 1] * (roll < 0.07)))
        if kind == "int":
            if roll < 0.17 and not whole:
                return f"{r.uniform(max(lo, -1e6), min(hi, 1e6)):.1f}"
            span = (lo, hi) if wide and r.random() < 0.3 else (max(lo, -1000), min(hi, 1000))
            return str(r.randint(*span))
        if kind == "bool":
            return r.choice(["0", "1", "1", "0.5"])
        if r.random() < 0.2:
            return f"{r.uniform(-1e15, 1e15):.0f}"
        return f"{r.uniform(-1e5, 1e5):.{r.randint(0, 7)}f}"

    def values_F(self, t, mult):
        self.spend(mult, 1, t[1])
        return [enc(self.number(t))]

    def values_C(self, t, mult):
        r = self.rng
        code, width, kind, lo, hi, _ = t
        self.spend(mult, 1, width)
        start = self.number(t, whole=not self.odd)
        if kind == "int":
            roll = r.random()
            if roll < 0.05 * self.odd:
                step = r.choice(["0.5", "-1.5", "x", "", str(hi - lo + 1)])
            elif roll < 0.2:
                step = str(r.choice([hi - lo, -(hi - lo), hi, lo, (hi - lo) // 3]))
            else:
                step = str(r.choice([1, 1, -1, 2, 3, 7, -5, 100, 255, 256, 65535, 1000003]))
        else:
            step = r.choice(["0.001", "1", "-0.5", "0.1", "1e10", "3e18", "-1e-5", "0", "2.5", "1e19"])
        return [enc(start), enc(step)]

    def values_R(self, t, mult):
        r = self.rng
        width = 12 if t[2] == "text" else t[1]
        self.random = True
        if r.random() < 0.05 * self.odd:
            text = r.choice(["2.5", "-3", "0", "abc", "", "1e1", "0.1"])
            self.spend(mult, 10, width)
            return [enc(text)]
        n = min(r.choice([1, 1, 2, 3, 5, 8, 17, 100, 1000, 5000, 70000, 300000]), self.room(mult, width))
        self.spend(mult, n, width)
        return [enc(str(n))]

    def values_S(self, t, mult):
        r = self.rng
        roll = r.random()
        if roll < 0.05 * self.odd:
            text = b""
        elif roll < 0.1:
            text = b"ab\x98cd"           # a byte that has no character in Windows-1251
        elif roll < 0.13:
            text = enc("a;b")            # a field separator inside
        elif roll < 0.17 and self.budget > 100000:
            text = enc(r.choice("xyzЖ") * r.randint(60000, 300000))  # longer than the buffer
        else:
            text = enc(" ".join(r.choice(WORDS) for _ in range(r.randint(1, 4))))
        per = len(text) + 12
        if r.random() < 0.05 * self.odd:
            count_text, n = r.choice(["2.5", "-1", "0", "x", "", "3,5"]), 3
        else:
            n = min(r.choice([1, 1, 2, 3, 10, 99, 100, 101, 1000, 9999, 10000, 50000]), self.room(mult, per))
            count_text = str(n)
        self.spend(mult, n, per)
        return [text, enc(count_text)]

    def values_I(self, t, mult):
        r = self.rng
        code, width, kind, lo, hi, _ = t
        roll = r.random()
        if roll < 0.08 * self.odd:   # odd iterations: step 0, begin equal to end, values past the limits, odd texts
            self.spend(mult, 50, width)
            return [enc(x) for x in r.choice([
                ("1", "5", "0"), ("3", "3", "1"), (str(lo), str(hi + 1), "1"), (str(lo - 1), "0", "1"),
                ("0", "10", str(hi + 1)), ("a", "b", "c"), ("0", "10", "-0"), ("10", "0", "1,5"),
                ("0", "1e2", "1e1"), ("5", "-5", "-2.5")])]
        n = max(1, min(r.choice([1, 2, 3, 10, 100, 1000, 10000, 70000, 300000]), self.room(mult, width)))
        if kind == "bool":
            begin, step = r.choice([(0, 1), (1, 1), (0, 0.5), (0, 0.25)])
        elif kind == "int" and r.random() < 0.75:
            step = r.choice([1, 1, 2, 3, 7, 10, 1000])
            if r.random() < 0.2:
                step = r.choice([0.5, 0.3, 1.5, 0.25])
        else:
            step = r.choice([0.1, 0.5, 0.25, 0.001, 1, 3.75, 1e-3, 1e6, 0.3])
        if kind != "bool":
            if r.random() < 0.2:   # near a limit
                begin = r.choice([lo, hi]) if kind == "int" else r.choice([lo, hi, -1e15, 1e15])
            else:
                begin = r.randint(max(lo, -100000), min(hi, 100000))
        up = r.random() < 0.6
        if kind == "bool":
            up = True
        span = (n - 1) * step
        if r.random() < 0.3:
            span += step * r.choice([0.5, 0.25, 0.999])   # the end off the grid
        end = begin + span if up else begin - span
        if kind in ("int", "bool"):
            end = min(max(end, lo), hi)
            if up and end < begin or not up and end > begin:
                up = not up
                end = min(max(begin + span if up else begin - span, lo), hi)
        step_text = self.fmt(step)
        if r.random() < 0.3:
            step_text = "-" + step_text     # the direction comes from begin and end
        self.spend(mult, n + 1, width)
        return [enc(self.fmt(begin)), enc(self.fmt(end)), enc(step_text)]

    @staticmethod
    def fmt(v):
        if isinstance(v, int) or float(v).is_integer() and abs(v) < 1e18:
            return str(int(v))
        return f"{v:.6f}".rstrip("0").rstrip(".") if abs(v) >= 1e-6 else f"{v:.3e}"


class NestedMaker(Maker):
    """Frames of cycles inside a long cycle: counters at several levels, in cycles of 1 and of a few
    passes, beside fixed values, short iterations and now and then random numbers or texts."""

    def sequence(self, mult, top=False):
        r = self.rng
        for _ in range(r.randint(1, 4)):
            if self.depth < 4 and r.random() < 0.35:
                self.cycle(mult)
            else:
                self.block(mult)

    def cycle(self, mult):
        r = self.rng
        count = r.choice([0, 1, 1, 1, 2, 2, 3, 4, 4, 7, 16, 300])
        self.lines.append(enc(f"{BEGIN};;;{NO_METHOD};;;{count}"))
        self.depth += 1
        self.sequence(mult * max(count, 1))
        self.depth -= 1
        self.lines.append(enc(f"{END};;;{NO_METHOD};;;0"))

    def block(self, mult):
        r = self.rng
        t = r.choice([t for t in TYPES if "C" in t[5]] if r.random() < 0.8 else TYPES)
        methods = t[5]
        weights = {"F": 20, "I": 8, "S": 6, "R": 4, "C": 60}
        self.block_of(t, r.choices(methods, weights=[weights[c] for c in methods])[0], mult)

    def block_of(self, t, m, mult=1):
        r = self.rng
        if m == "I":   # short iterations: the frames stay small
            n = r.choice([1, 2, 3, 8])
            lo, hi = max(t[3], -1000), min(t[4], 1000)
            begin = r.randint(lo, max(lo, hi - n)) if t[2] == "int" else r.randint(-1000, 1000)
            values = [enc(str(begin)), enc(str(begin + n - 1)), enc("1")]
            self.spend(mult, n, t[1])
        elif m == "R" and t[2] not in ("text", "zero"):
            self.random = True
            n = r.choice([1, 1, 2, 3])
            values = [enc(str(n))]
            self.spend(mult, n, t[1])
        else:
            values = getattr(self, "values_" + m)(t, mult)
        self.lines.append(enc(f"{t[0]};;;{METHODS[m]}") + b"".join(b";;;" + v for v in values))


def make_nested(rng):
    """The bytes of an algorithm of nested frames, as make_algorithm gives them."""
    budget = rng.choice([4096, 65536, rng.randint(270000, 3000000)])
    m = NestedMaker(rng, budget, 1 if rng.random() < 0.2 else 0)
    m.depth = 1
    if rng.random() < 0.3:
        # Frames of random texts between values that stay.
        for _ in range(rng.randint(1, 5)):
            if rng.random() < 0.4:
                code = rng.choice(["AnsiString", "String"])
                n = rng.choice([0, 1, 1, 1, 2, 3, 40])
                m.random = True
                m.lines.append(enc(f"{code};;;{METHODS['R']};;;{n}"))
                m.spend(1, n, 12)
            else:
                t = rng.choice(TYPES)
                kind = rng.choice([c for c in t[5] if c != "C"])
                if kind == "R" and t[2] != "text":
                    kind = t[5][0]
                m.block_of(t, kind)
    else:
        m.sequence(1)
    if not any(line.startswith(enc(BEGIN)) for line in m.lines) and not m.random:
        m.cycle(1)
        if rng.random() < 0.5:
            m.block(1)
    per = max(1, m.bytes)
    outer = max(1, min(2000000, budget // per))
    if rng.random() < 0.1:
        outer = rng.choice([1, 2, 3])
    lines = [enc(f"{BEGIN};;;{NO_METHOD};;;{outer}")] + m.lines + [enc(f"{END};;;{NO_METHOD};;;0")]
    if rng.random() < 0.3:
        lines.insert(0, enc(f"Word;;;{METHODS['F']};;;43981"))
    text = b"".join(line + b"\r\n" for line in lines)
    return text, m.random, m.bytes * outer, m.items * outer


def make_algorithm(rng):
    """The bytes of one algorithm and what it draws, its estimated size and number of values."""
    size = rng.choices(["tiny", "small", "medium", "large"], weights=[25, 40, 22, 13])[0]
    budget = {"tiny": 64, "small": 4096, "medium": 65536, "large": rng.randint(270000, 1500000)}[size]
    odd = 1 if rng.random() < 0.35 else 0
    for _ in range(50):
        m = Maker(rng, budget, odd)
        m.sequence(1, top=True)
        if m.bytes <= 3 * budget + 2000:
            break
    lines = list(m.lines)
    roll = rng.random() if odd else 1
    if roll < 0.05:
        lines.append(enc(f"{END};;;{NO_METHOD};;;0"))                    # one end too many
    elif roll < 0.1:
        lines.insert(rng.randint(0, len(lines)), enc(f"{BEGIN};;;{NO_METHOD};;;2"))  # one begin too many
    roll = rng.random()
    if roll < 0.9:
        text = b"".join(line + b"\r\n" for line in lines)
    elif roll < 0.95:
        text = b"".join(line + b"\n" for line in lines)
    else:
        text = b"".join(line + rng.choice([b"\r\n", b"\n", b"\r", b"\r\n\r\n"]) for line in lines)
    return text, m.random, m.bytes, m.items


def made_case(seed, index):
    """Made-up case `index` of the run with `seed`: the same for the same two numbers."""
    rng = random.Random(f"{seed}:{index}")
    # Every fifth case or so is one of nested frames, drawn apart so that the others stay as they were.
    nested = random.Random(f"{seed}:{index}:nested")
    if nested.random() < 0.2:
        algorithm, draws, size, items = make_nested(nested)
    else:
        algorithm, draws, size, items = make_algorithm(rng)
    name = rng.choice(["alg.vrl"] * 6 + ["Кадры телеметрии.vrl", "x-1.vrl"])
    files = {name: algorithm}
    opts = [f for f in FLAGS if rng.random() < 0.3]
    seeded = rng.random() < 0.8
    if seeded:
        s = rng.choice(["0", "1", "2", "42", "4294967295", str(rng.randint(0, 4294967295))])
        opts += rng.choice([["--seed", s], [f"--seed={s}"]])
    roll = rng.random()
    output = None if roll < 0.2 else "out.bin" if roll < 0.8 else "Данные.дат" if roll < 0.9 else "sub/x.bin"
    if output and output.startswith("sub/") and rng.random() < 0.7:
        files["sub/.keep"] = b""
    if output:
        opts += ["-o", output]
    target = output or "Out.bin"
    if rng.random() < 0.25:
        files[target] = bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 100, 5000])))
        if rng.random() < 0.4:
            opts.append("--no-overwrite")
    limit = DEFAULT_FILE_LIMIT
    if rng.random() < 0.15:
        limit = rng.choice([0, 1, 8, rng.randint(0, max(2, 2 * size))])
    manifest = rng.random() < 0.3 and (items <= 40000 or limit < DEFAULT_FILE_LIMIT)
    gen_opts = opts + (["--manifest", "m.jsonl"] if manifest else [])
    commands = [(["generate", name] + gen_opts, limit)]
    if rng.random() < 0.5:
        commands.append((["check", name], DEFAULT_FILE_LIMIT))
    if rng.random() < 0.5:
        describe = [o for o in opts if o not in ("-o", output)]
        if rng.random() < 0.3:
            describe += ["-o", "layout.ksy"]
        commands.append((["describe", name] + describe, DEFAULT_FILE_LIMIT))
    return {"id": f"gen-{index:06d}", "files": files, "commands": commands, "clock": draws and not seeded}


def fixture_cases():
    """Every .vrl of examples/ and tests/data/ under the commands and options that matter."""
    cases = []
    for folder in ("examples", "tests/data"):
        where = os.path.join(REPO, folder)
        for entry in sorted(os.listdir(where)):
            if not entry.endswith(".vrl"):
                continue
            with open(os.path.join(where, entry), "rb") as f:
                algorithm = f.read()
            # Random values and the noise of signals follow the clock without a seed.
            draws = enc(METHODS["R"]) in algorithm or enc("Функция") in algorithm
            commands = [["check", entry], ["describe", entry], ["describe", entry] + FLAGS + ["-o", "l.ksy"]]
            for mask in range(1 << len(FLAGS)):
                flags = [f for k, f in enumerate(FLAGS) if mask >> k & 1]
                commands.append(["generate", entry, "--seed", "1", "-o", "out.bin"] + flags)
            for flags in ([], FLAGS, ["--crc-end", "--record-numbers"], ["--big-endian", "--null-terminator"]):
                commands.append(["generate", entry, "--seed", "7", "--manifest", "m.jsonl"] + flags)
            runs = [(c, DEFAULT_FILE_LIMIT, False) for c in commands]
            runs.append((["generate", entry], DEFAULT_FILE_LIMIT, draws))   # the clock's values
            for limit in (0, 3, 100, 5000, 300000):
                runs.append((["generate", entry, "--seed", "3", "--crc-end", "--crc-begin", "--manifest", "m.jsonl"],
                             limit, False))
            for k, (command, limit, clock) in enumerate(runs):
                cases.append({"id": f"{folder}/{entry}#{k}", "files": {entry: algorithm},
                              "commands": [(command, limit)], "clock": clock})
    return cases


# ----------------------------------------------------------------- running and comparing

PART = re.compile(rb"\.[A-Za-z0-9]{6}\.part")


def limited(limit):
    def setup():
        signal.signal(signal.SIGINT, signal.SIG_DFL)    # as a shell starts it (the workers ignore it)
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)   # a write past the limit fails with EFBIG
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return setup


def snapshot(folder):
    """Every file below `folder`: its name (a temporary's random part made XXXXXX) and its bytes."""
    files = {}
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        for n in sorted(names):
            path = os.path.join(root, n)
            rel = os.path.relpath(path, folder).encode("utf-8", "surrogateescape")
            rel = PART.sub(b".XXXXXX.part", rel)
            try:
                with open(path, "rb") as f:
                    files[rel] = f.read()
            except OSError as e:
                files[rel] = f"<unreadable: {e}>".encode()
    return files


def run_one(cli, folder, argv, limit, timeout):
    try:
        p = subprocess.run([cli] + argv, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=timeout, preexec_fn=limited(limit))
        status = p.returncode
        out, err = p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        status, out, err = "timeout", e.stdout or b"", e.stderr or b""
    return {"status": status, "out": out, "err": PART.sub(b".XXXXXX.part", err), "files": snapshot(folder)}


def show_bytes(data, at):
    return data[at:at + 16].hex(" ") or "(end)"


def text_diff(old, new, label, limit=12):
    a = old.decode("utf-8", "replace").splitlines()
    b = new.decode("utf-8", "replace").splitlines()
    lines = list(difflib.unified_diff(a, b, f"old {label}", f"new {label}", n=1, lineterm=""))
    more = len(lines) - limit
    return ["    " + line for line in lines[:limit]] + ([f"    ... {more} more lines"] if more > 0 else [])


def compare(old, new):
    """What differs between two results of one command, as lines of text."""
    diffs = []
    if old["status"] != new["status"]:
        diffs.append(f"  exit status: old {old['status']}, new {new['status']}")
    for stream in ("out", "err"):
        if old[stream] != new[stream]:
            diffs.append(f"  std{stream} differs:")
            diffs += text_diff(old[stream], new[stream], "std" + stream)
    for name in sorted(set(old["files"]) | set(new["files"])):
        shown = name.decode("utf-8", "replace")
        a, b = old["files"].get(name), new["files"].get(name)
        if a == b:
            continue
        if a is None or b is None:
            diffs.append(f"  file {shown}: only in {'new' if a is None else 'old'}")
            continue
        at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
        diffs.append(f"  file {shown}: {len(a)} bytes old, {len(b)} new; first difference at byte {at}: "
                     f"old {show_bytes(a, at)} | new {show_bytes(b, at)}")
        if name.endswith((b".jsonl", b".ksy")):
            diffs += text_diff(a, b, shown, limit=8)
    return diffs


def prepare(folder, files):
    os.makedirs(folder)
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


RERUN = ("import os, resource, signal, sys; signal.signal(signal.SIGXFSZ, signal.SIG_IGN); "
         "resource.setrlimit(resource.RLIMIT_FSIZE, (int(sys.argv[1]),) * 2); os.execv(sys.argv[2], sys.argv[2:])")


def write_repro(where, case, old_cli, new_cli):
    """input/ holds the case's files before its commands, old/ and new/ what each build left;
    repro.sh runs the commands again from input/ in rerun-old/ and rerun-new/."""
    prepare(os.path.join(where, "input"), case["files"])
    lines = ["#!/bin/sh", f"# {case['id']}: the case's commands again, from input/, in rerun-old/ and rerun-new/",
             "# (each file limited to the same size as in the comparison).", 'cd "$(dirname "$0")"']
    for side, cli in (("old", old_cli), ("new", new_cli)):
        lines.append(f"rm -rf rerun-{side} && cp -a input rerun-{side}")
        for argv, limit in case["commands"]:
            command = " ".join(shlex.quote(a) for a in ["python3", "-c", RERUN, str(limit), cli] + argv)
            lines.append(f"(cd rerun-{side} && {command}; echo \"{side}: exit $?\" >&2)")
    with open(os.path.join(where, "repro.sh"), "w") as f:
        f.write("\n".join(lines) + "\n")
    os.chmod(os.path.join(where, "repro.sh"), 0o755)
    with open(os.path.join(where, "commands.txt"), "w") as f:
        for argv, limit in case["commands"]:
            f.write(f"file size limit {limit} bytes: " + " ".join(shlex.quote(a) for a in argv) + "\n")


def run_case(job):
    case, old_cli, new_cli, keep, timeout, scratch = job
    attempts = 10 if case["clock"] else 1
    base = tempfile.mkdtemp(prefix="case-", dir=scratch)
    try:
        for attempt in range(attempts):
            if attempt:
                shutil.rmtree(os.path.join(base, "old"), ignore_errors=True)
                shutil.rmtree(os.path.join(base, "new"), ignore_errors=True)
                time.sleep(1.02 - time.time() % 1)   # both runs within one second of the clock
            old_dir, new_dir = os.path.join(base, "old"), os.path.join(base, "new")
            prepare(old_dir, case["files"])
            prepare(new_dir, case["files"])
            report = []
            for argv, limit in case["commands"]:
                old = run_one(old_cli, old_dir, argv, limit, timeout)
                new = run_one(new_cli, new_dir, argv, limit, timeout)
                diffs = compare(old, new)
                if diffs:
                    report.append("  $ " + " ".join(shlex.quote(a) for a in argv)
                                  + (f"   (file size limit {limit} bytes)" if limit != DEFAULT_FILE_LIMIT else ""))
                    report += diffs
                    break
            if not report:
                return case["id"], None, None
        kept = None
        if keep:
            kept = os.path.join(keep, case["id"].replace("/", "_").replace("#", "_"))
            shutil.rmtree(kept, ignore_errors=True)
            shutil.copytree(base, kept, symlinks=True)
            write_repro(kept, case, old_cli, new_cli)
        return case["id"], report, kept
    finally:
        shutil.rmtree(base, ignore_errors=True)


def ignore_interrupt():
    signal.signal(signal.SIGINT, signal.SIG_IGN)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                 formatter_class=argparse.RawDescriptionHelpFormatter,
                                 epilog="\n\n".join(__doc__.split("\n\n")[1:]))
    ap.add_argument("old", help="the vertulan-cli to compare against (the build before a change)")
    ap.add_argument("new", help="the vertulan-cli under test")
    ap.add_argument("--count", type=int, default=2000, help="made-up algorithms (default 2000)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the made-up algorithms (default 1)")
    ap.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1), help="cases at once (default 4)")
    ap.add_argument("--keep", metavar="DIR", help="keep each failing case's folders (old/, new/, repro.sh) in DIR")
    ap.add_argument("--show", type=int, default=5, help="failing cases printed in full (default 5)")
    ap.add_argument("--case", metavar="ID", action="append",
                    help="run only this case (an id as printed, such as gen-000042 or examples/demo.vrl#3); repeatable")
    ap.add_argument("--no-fixtures", action="store_true", help="only the made-up algorithms")
    ap.add_argument("--timeout", type=float, default=120, help="seconds a command may take (default 120)")
    args = ap.parse_args()

    clis = []
    for cli in (args.old, args.new):
        cli = os.path.abspath(cli)
        if not (os.path.isfile(cli) and os.access(cli, os.X_OK)):
            print(f"compare-builds: {cli} is no program", file=sys.stderr)
            return 2
        clis.append(cli)
    if args.keep:
        args.keep = os.path.abspath(args.keep)
        os.makedirs(args.keep, exist_ok=True)

    cases = [] if args.no_fixtures else fixture_cases()
    wanted = set(args.case or [])
    made = list(range(args.count))
    if wanted:
        made = sorted(int(c[4:]) for c in wanted if re.fullmatch(r"gen-\d+", c))
        cases = [c for c in cases if c["id"] in wanted]
    cases += [made_case(args.seed, i) for i in made]
    if not cases:
        print("compare-builds: no case to run", file=sys.stderr)
        return 2

    # Every case's folders lie in one scratch folder, removed at the end also
    # after Ctrl-C (which only this process takes: the workers ignore it).
    scratch = tempfile.mkdtemp(prefix="compare-builds-")
    jobs = [(c, clis[0], clis[1], args.keep, args.timeout, scratch) for c in cases]
    failed, shown, unshown = [], 0, []
    start = time.monotonic()
    done = 0
    try:
        with multiprocessing.get_context("fork").Pool(max(1, args.jobs), initializer=ignore_interrupt) as pool:
            for case_id, report, kept in pool.imap_unordered(run_case, jobs, chunksize=4):
                done += 1
                if report:
                    failed.append(case_id)
                    if shown < args.show:
                        shown += 1
                        print(f"FAIL {case_id}" + (f"  (kept in {kept})" if kept else ""))
                        print("\n".join(report), flush=True)
                    else:
                        unshown.append(case_id)
                if sys.stderr.isatty():
                    print(f"\r{done}/{len(jobs)} cases, {len(failed)} failed", end="", file=sys.stderr, flush=True)
    except KeyboardInterrupt:
        print(f"\ninterrupted after {done} of {len(jobs)} cases: {done - len(failed)} passed, {len(failed)} failed")
        return 130
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if sys.stderr.isatty():
        print(file=sys.stderr)
    if unshown:
        print(f"... and {len(unshown)} more failing cases: " + " ".join(sorted(unshown)[:50])
              + (" ..." if len(unshown) > 50 else ""))
    seconds = time.monotonic() - start
    print(f"{len(cases) - len(failed)} passed, {len(failed)} failed "
          f"({len(cases)} cases: {len(cases) - len(made)} on the fixtures, {len(made)} made up with seed {args.seed}; "
          f"{seconds:.0f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""Parses a file with a parser that the Kaitai Struct compiler wrote in Python
(in debug mode) and prints its tree as JSON on standard output: every field
by its id with its value, and under "_debug" where each field (or each item of
a repeated one, under "arr") starts and ends.

    python3 parse_python.py PARSER.py CLASS FILE

Floats are written as ["float", repr] (so that nan and inf survive JSON), bytes
as ["bytes", hex], integers beyond 2^53 as ["int", text].
"""
import json
import sys
import types

import kaitaistruct

# Debian's runtime is 0.10; the 0.11 compiler's parsers ask for 0.11 but call
# nothing that 0.10 lacks (a missing call fails the parse, and so the test).
if getattr(kaitaistruct, "API_VERSION", (0, 9)) < (0, 11):
    kaitaistruct.API_VERSION = (0, 11)


def plain(value):
    if isinstance(value, kaitaistruct.KaitaiStruct):
        out = {}
        debug = {}
        for key, where in value._debug.items():
            out[key] = plain(getattr(value, key))
            debug[key] = {"start": where.get("start"), "end": where.get("end")}
            if "arr" in where:
                debug[key]["arr"] = [{"start": a.get("start"), "end": a.get("end")} for a in where["arr"]]
        out["_debug"] = debug
        return out
    if isinstance(value, list):
        return [plain(v) for v in value]
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, int):
        return value if abs(value) < 2**53 else ["int", str(value)]
    if isinstance(value, float):
        return ["float", repr(value)]
    if isinstance(value, (bytes, bytearray)):
        return ["bytes", bytes(value).hex()]
    return value


def main():
    parser, name, path = sys.argv[1:4]
    # The generated parser, loaded as a module of its own from its file.
    module = types.ModuleType("layout_parser")
    module.__file__ = parser
    with open(parser, encoding="utf-8") as f:
        exec(compile(f.read(), parser, "exec"), module.__dict__)
    with open(path, "rb") as f:
        data = f.read()
    root = getattr(module, name)(kaitaistruct.KaitaiStream(kaitaistruct.BytesIO(data)))
    root._read()
    json.dump({"tree": plain(root), "pos": root._io.pos()}, sys.stdout)


if __name__ == "__main__":
    main()

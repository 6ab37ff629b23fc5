'use strict';
// One algorithm end to end: vertulan-cli generate writes the file and its
// manifest, vertulan-cli describe writes the .ksy with the same flags, the
// Kaitai Struct compiler builds it for every language it knows, the JavaScript
// runtime (and, with --python, Python's) parses the file with it, and every
// field is compared with the manifest line of the same bytes: offset, size,
// block, pass numbers and value.
//
//   node check_layout.js --cli CLI --tools DIR --work DIR --algorithm FILE.vrl
//                        [--name NAME.vrl] [--python PYTHON] [--note TEXT]...
//                        [--no-seed] [-- FLAGS...]
//
// DIR of --tools holds node_modules with kaitai-struct-compiler, kaitai-struct
// and js-yaml. --name: the algorithm is copied under this name first (the
// layout's id comes from it). --python: a Python 3 with the kaitaistruct
// module. --note: a text that describe must print on standard error.

const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { createRequire } = require('module');

function parseArgs(argv) {
    const o = { notes: [], flags: [], seed: true };
    for (let i = 0; i < argv.length; ++i) {
        const a = argv[i];
        if (a === '--') { o.flags = argv.slice(i + 1); break; }
        if (a === '--no-seed') { o.seed = false; continue; }
        const v = argv[++i];
        if (a === '--cli') o.cli = v;
        else if (a === '--tools') o.tools = v;
        else if (a === '--work') o.work = v;
        else if (a === '--algorithm') o.algorithm = v;
        else if (a === '--note') o.notes.push(v);
        else if (a === '--name') o.name = v;
        else if (a === '--python') o.python = v;
        else throw new Error('unknown argument ' + a);
    }
    return o;
}

let failures = 0;
function fail(what) {
    ++failures;
    if (failures <= 20) console.error('FAIL: ' + what);
}

function run(cli, args) {
    const r = spawnSync(cli, args, { encoding: 'utf8', maxBuffer: 1 << 28 });
    if (r.error) throw r.error;
    return r;
}

// The ten bytes of the x87 extended value nearest to a decimal text
// (little-endian), computed exactly with big integers.
function x87Bytes(text) {
    let t = text, negative = false;
    if (t[0] === '-') { negative = true; t = t.slice(1); }
    let significand = 0n, exponent = 0;
    if (t === 'inf') {
        significand = 1n << 63n;
        exponent = 0x7FFF;
    } else if (t !== '0') {
        const m = /^(\d+)(?:\.(\d*))?(?:e([+-]?\d+))?$/.exec(t);
        if (!m) throw new Error('not a number: ' + text);
        const fraction = m[2] || '';
        const e10 = (m[3] ? parseInt(m[3], 10) : 0) - fraction.length;
        let num = BigInt(m[1] + fraction), den = 1n;
        if (e10 >= 0) num *= 10n ** BigInt(e10); else den = 10n ** BigInt(-e10);
        if (num !== 0n) {
            const bits = (v) => v.toString(2).length;
            const scaled = (e2) => (e2 >= 0 ? [num, den << BigInt(e2)] : [num << BigInt(-e2), den]);
            let e2 = bits(num) - bits(den) - 64;
            let [a, b] = scaled(e2);
            while (a / b >= (1n << 64n)) [a, b] = scaled(++e2);
            while (a / b < (1n << 63n)) [a, b] = scaled(--e2);
            let biased = e2 + 63 + 16383;
            if (biased < 1) {  // below the normal range: the denormal scale
                e2 = 1 - 16383 - 63;
                [a, b] = scaled(e2);
                biased = 0;
            }
            let q = a / b;
            const r = a % b;
            if (2n * r > b || (2n * r === b && (q & 1n))) ++q;
            if (q === (1n << 64n)) { q >>= 1n; ++biased; }
            if (biased === 0 && q >= (1n << 63n)) biased = 1;
            significand = q;
            exponent = biased;
        }
    }
    const out = Buffer.alloc(10);
    out.writeBigUInt64LE(significand, 0);
    out.writeUInt16LE(exponent | (negative ? 0x8000 : 0), 8);
    return out;
}

function numberOf(text) {
    if (text === 'nan') return NaN;
    if (text === 'inf') return Infinity;
    if (text === '-inf') return -Infinity;
    return Number(text);
}

const camel = (id) => id.replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase());

// The leaves of the parsed file in file order: every field with bytes, with
// the pass numbers of the cycle types around it. keyOf: a field's name in the
// parsed objects of the runtime.
function leaves(ksy, obj, typeName, passes, out, keyOf) {
    const layout = typeName ? ksy.types[typeName] : ksy;
    for (const field of layout.seq || []) {
        const key = keyOf(field.id);
        const value = obj[key];
        const debug = obj._debug[key];
        // A cycle's type may take the number of its first pass: cycle_3(_index).
        const fieldType = field.type && field.type.replace(/\(.*\)$/, '');
        const cycle = /^cycle_/.test(fieldType || '');
        const one = (v, d, index) => {
            if (cycle) {
                // A partial pass carries the number of the pass it cuts short.
                const partial = fieldType.endsWith('_part');
                const pass = partial ? null : index + 1;
                leaves(ksy, v, fieldType, passes.concat([pass]), out, keyOf);
            } else if (d.end > d.start || /^b\d+(le)?$/.test(fieldType || '')) {
                // A bit field's bytes are not its own: compareParse counts its bits.
                out.push({ field, value: v, start: d.start, end: d.end, passes });
            }
        };
        if (field.repeat) value.forEach((v, i) => one(v, debug.arr[i], i));
        else one(value, debug, 0);
    }
    return out;
}

// A bit field (bN, bNle) at bit `bit` of the file against its manifest line.
function compareBits(leaf, line, bit) {
    const f = leaf.field;
    // bN or bNle; a 64-bit field on a byte boundary is u8be or u8le.
    const m = /^b(\d+)(le)?$/.exec(f.type) || /^u(8)(le|be)$/.exec(f.type);
    const width = m ? (m[1] === '8' && f.type.startsWith('u') ? 64 : Number(m[1])) : -1;
    const little = m ? m[2] === 'le' : false;
    const where = `${f.id} at bit ${bit}`;
    if (line.offset !== Math.floor(bit / 8) || line.bit !== bit % 8 || line.bits !== width ||
        (line.order === 'le') !== little)
        fail(`${where} (${f.type}): the manifest says ${JSON.stringify(line)}`);
    const block = Number(f.id.replace('block_', ''));
    if (line.block !== block) fail(`${where}: the manifest says block ${line.block}`);
    const known = leaf.passes.every((p) => p !== null);
    if (known && JSON.stringify(line.pass) !== JSON.stringify(leaf.passes))
        fail(`${where}: passes ${JSON.stringify(line.pass)} in the manifest, ${JSON.stringify(leaf.passes)} in the layout`);
    // b1 reads as a boolean; values beyond 2^53 are not exact in the JavaScript runtime.
    const value = typeof leaf.value === 'boolean' ? (leaf.value ? '1' : '0') : String(leaf.value);
    if ((width <= 52 || typeof leaf.value === 'bigint') && value !== line.value)
        fail(`${where}: ${value} parsed, ${line.value} in the manifest`);
    return width;
}

function compareLeaf(leaf, line, data, bigEndian) {
    const f = leaf.field;
    const where = `${f.id} at ${leaf.start}`;
    if (line.offset !== leaf.start || line.size !== leaf.end - leaf.start) {
        fail(`${where}: the manifest says offset ${line.offset} size ${line.size}, the layout ${leaf.start}..${leaf.end}`);
        return;
    }
    const bytes = data.subarray(leaf.start, leaf.end);
    if (f.id === 'crc_begin' || f.id === 'crc_end') {
        if (line.kind !== 'crc' || line.text !== leaf.value) fail(`${where}: CRC ${leaf.value} against ${JSON.stringify(line)}`);
        return;
    }
    const block = Number(f.id.replace('block_', ''));
    if (line.block !== block) fail(`${where}: the manifest says block ${line.block}`);
    const known = leaf.passes.every((p) => p !== null);
    if (known && JSON.stringify(line.pass) !== JSON.stringify(leaf.passes))
        fail(`${where}: passes ${JSON.stringify(line.pass)} in the manifest, ${JSON.stringify(leaf.passes)} in the layout`);
    const type = f.type;
    if (type === undefined) {
        // Texts as bytes: the value is the file's bytes less the terminator.
        const value = Buffer.from(leaf.value).toString('hex') + (f.terminator === 0 ? '00' : '');
        if (line.kind !== 'text' || line.hex !== value || line.hex !== Buffer.from(bytes).toString('hex'))
            fail(`${where}: bytes ${value} against ${JSON.stringify(line)}`);
        return;
    }
    if (type === 'str') {
        let text = line.text;
        if (f.terminator === 0) {
            if (!text.endsWith('\u0000')) fail(`${where}: a terminated text without its zero byte in the manifest`);
            text = text.slice(0, -1);
        }
        if (line.kind !== 'text' || text !== leaf.value) fail(`${where}: text ${JSON.stringify(leaf.value)} against ${JSON.stringify(line)}`);
        if (line.hex !== Buffer.from(bytes).toString('hex')) fail(`${where}: hex ${line.hex} is not the file's bytes`);
        return;
    }
    if (line.kind !== 'number') fail(`${where}: kind ${line.kind}`);
    // A field with a byte order of its own names it: u2be, f8le, long_double_be, long_double_fixed_le(...).
    const own = /(?:^[usf][1248]|_)(be|le)(?:\(|$)/.exec(type);
    if (own) bigEndian = own[1] === 'be';
    const m = /^([us])([1248])(?:be|le)?$/.exec(type);
    if (m && m[2] === '8') {
        // 64-bit values by their bytes: the JavaScript runtime reads them as doubles.
        const b = Buffer.from(bytes);
        const v = m[1] === 's' ? (bigEndian ? b.readBigInt64BE(0) : b.readBigInt64LE(0))
                               : (bigEndian ? b.readBigUInt64BE(0) : b.readBigUInt64LE(0));
        if (v !== BigInt(line.value)) fail(`${where}: ${v} in the file, ${line.value} in the manifest`);
    } else if (m) {
        if (String(leaf.value) !== line.value) fail(`${where}: ${leaf.value} parsed, ${line.value} in the manifest`);
    } else if (/^f[48](?:be|le)?$/.test(type)) {
        const expected = type.startsWith('f4') ? Math.fround(numberOf(line.value)) : numberOf(line.value);
        if (!Object.is(leaf.value, expected) && !(Number.isNaN(leaf.value) && Number.isNaN(expected)))
            fail(`${where}: ${leaf.value} parsed, ${line.value} in the manifest`);
    } else if (/^long_double/.test(type)) {
        const file = Buffer.from(bytes);
        if (bigEndian) file.reverse();
        const expected = x87Bytes(line.value);
        if (!file.equals(expected)) fail(`${where}: bytes ${file.toString('hex')}, the manifest's ${line.value} is ${expected.toString('hex')}`);
    } else {
        fail(`${where}: a field of type ${type}`);
    }
}

// The Python parser's tree (parse_python.py) with the values as the
// JavaScript runtime gives them.
function fromPython(v) {
    if (Array.isArray(v)) {
        if (v.length === 2 && v[0] === 'float') return numberOf(v[1]);
        if (v.length === 2 && v[0] === 'bytes') return Buffer.from(v[1], 'hex');
        if (v.length === 2 && v[0] === 'int') return BigInt(v[1]);
        return v.map(fromPython);
    }
    if (v && typeof v === 'object') {
        const out = {};
        for (const [k, x] of Object.entries(v)) out[k] = k === '_debug' ? x : fromPython(x);
        return out;
    }
    return v;
}

// Every field of a parse against the manifest's lines.
function compareParse(runtime, fields, lines, data, bigEndian) {
    let j = 0;
    let bit = -1;  // inside a run of bit fields: the file's bit the next one begins at
    for (const leaf of fields) {
        if (j < lines.length && lines[j].kind === 'bits') {
            // A run begins on a byte boundary, where its first field's bytes begin.
            if (bit < 0) bit = leaf.start * 8;
            if (j >= lines.length) { fail(`${runtime}: ${leaf.field.id} has no manifest line`); break; }
            const before = failures;
            bit += compareBits(leaf, lines[j++], bit);
            if (failures > before) console.error(`  (in the parse of ${runtime})`);
            continue;
        }
        if (bit >= 0 && bit % 8 !== 0) fail(`${runtime}: a run of bit fields ends inside a byte`);
        if (bit >= 0 && leaf.start * 8 !== bit) fail(`${runtime}: ${leaf.field.id} at ${leaf.start}, the bit fields before end at bit ${bit}`);
        bit = -1;
        if (leaf.field.id === 'rest') {
            // Bytes the layout cannot split: the manifest's lines there only tile them.
            while (j < lines.length && lines[j].offset < leaf.end) ++j;
            if (j < lines.length && lines[j].offset !== leaf.end) fail(`${runtime}: rest ends at ${leaf.end} inside a manifest line`);
            continue;
        }
        if (j >= lines.length) { fail(`${runtime}: ${leaf.field.id} at ${leaf.start} has no manifest line`); break; }
        const before = failures;
        compareLeaf(leaf, lines[j++], data, bigEndian);
        if (failures > before) console.error(`  (in the parse of ${runtime})`);
    }
    if (j !== lines.length) fail(`${runtime}: ${lines.length - j} manifest lines have no field`);
    console.log(`${runtime}: ${fields.length} fields against ${lines.length} manifest lines, ${data.length} bytes`);
}

async function main() {
    const o = parseArgs(process.argv.slice(2));
    const req = createRequire(path.join(path.resolve(o.tools), 'package.json'));
    const yaml = req('js-yaml');
    const compiler = req('kaitai-struct-compiler');
    const KaitaiStream = req('kaitai-struct/KaitaiStream');

    fs.rmSync(o.work, { recursive: true, force: true });
    fs.mkdirSync(o.work, { recursive: true });
    let algorithm = o.algorithm;
    if (o.name) {
        algorithm = path.join(o.work, o.name);
        fs.copyFileSync(o.algorithm, algorithm);
    }
    const bin = path.join(o.work, 'out.bin'), manifest = path.join(o.work, 'out.jsonl'), ksyFile = path.join(o.work, 'out.ksy');
    const seed = o.seed ? ['--seed', '7'] : [];
    const g = run(o.cli, ['generate', algorithm, '-o', bin, '--manifest', manifest, ...seed, ...o.flags]);
    if (g.status !== 0) fail(`generate exited ${g.status}: ${g.stderr}`);
    const d = run(o.cli, ['describe', algorithm, '-o', ksyFile, ...seed, ...o.flags]);
    if (d.status !== 0) fail(`describe exited ${d.status}: ${d.stderr}`);
    for (const note of o.notes) if (!d.stderr.includes(note)) fail(`describe did not say «${note}»: ${d.stderr}`);
    if (failures) process.exit(1);

    const data = fs.readFileSync(bin);
    // In file order: a computed value's line comes once the value is known,
    // after the lines of the bytes it waited for (the sort keeps the others' order).
    const lines = fs.readFileSync(manifest, 'utf8').split('\n').filter((l) => l.length).map((l) => JSON.parse(l))
        .sort((a, b) => a.offset - b.offset);

    // The lines tile the file.
    let at = 0, bitAt = 0;  // bitAt: the bits of a run of bit fields' lines so far
    for (const l of lines) {
        if (l.kind === 'bits') {
            // The lines of bit fields share bytes: they tile the file's bits.
            if (l.offset * 8 + l.bit !== at * 8 + bitAt) fail(`manifest bits at ${l.offset}.${l.bit}, expected ${at}.${bitAt}`);
            bitAt += l.bits;
            at += Math.floor(bitAt / 8);
            bitAt %= 8;
            continue;
        }
        if (bitAt !== 0) fail(`manifest line at ${l.offset} after bits that end inside a byte`);
        if (l.offset !== at) fail(`manifest line at ${l.offset}, expected ${at}`);
        at = l.offset + l.size;
        if (l.hex !== undefined && l.hex !== data.subarray(l.offset, l.offset + l.size).toString('hex'))
            fail(`manifest hex at ${l.offset} is not the file's bytes`);
    }
    if (at !== data.length) fail(`the manifest ends at ${at}, the file at ${data.length}`);

    const ksy = yaml.load(fs.readFileSync(ksyFile, 'utf8'));
    const bigEndian = ksy.meta.endian === 'be';

    // Every language of the compiler builds a parser from it.
    for (const language of compiler.languages) {
        try {
            await compiler.compile(language, ksy, null, false);
        } catch (e) {
            fail(`the compiler does not build ${language}: ${String(e).split('\n')[0]}`);
        }
    }

    const files = await compiler.compile('javascript', ksy, null, true);
    const source = Object.values(files)[0];
    const module = { exports: {} };
    new Function('module', 'exports', 'require', source)(module, module.exports,
        (name) => (name === 'kaitai-struct/KaitaiStream' ? KaitaiStream : req(name)));
    const Parser = Object.values(module.exports)[0];
    const root = new Parser(new KaitaiStream(data.buffer.slice(data.byteOffset, data.byteOffset + data.length)));
    try {
        root._read();
        if (root._io.pos !== data.length) fail(`JavaScript: the parser stopped at ${root._io.pos} of ${data.length} bytes`);
        compareParse('JavaScript', leaves(ksy, root, null, [], [], camel), lines, data, bigEndian);
    } catch (e) {
        fail(`JavaScript: ${e && e.stack ? e.stack.split('\n').slice(0, 2).join(' ') : e}`);
    }

    if (o.python) {
        const py = await compiler.compile('python', ksy, null, true);
        const [pyName, pySource] = Object.entries(py)[0];
        const pyFile = path.join(o.work, pyName);
        fs.writeFileSync(pyFile, pySource);
        const className = /^class (\w+)\(KaitaiStruct\)/m.exec(pySource)[1];
        const r = spawnSync(o.python, [path.join(__dirname, 'parse_python.py'), pyFile, className, bin],
                            { encoding: 'utf8', maxBuffer: 1 << 28 });
        if (r.status !== 0) {
            fail(`Python: the parse exited ${r.status}: ${(r.stderr || '').trim().split('\n').slice(-1)[0]}`);
        } else {
            const parsed = JSON.parse(r.stdout);
            if (parsed.pos !== data.length) fail(`Python: the parser stopped at ${parsed.pos} of ${data.length} bytes`);
            compareParse('Python', leaves(ksy, fromPython(parsed.tree), null, [], [], (id) => id), lines, data, bigEndian);
        }
    }
    if (failures) {
        console.error(`${failures} differences`);
        process.exit(1);
    }
}

main().catch((e) => {
    console.error(e && e.stack ? e.stack : String(e));
    process.exit(1);
});

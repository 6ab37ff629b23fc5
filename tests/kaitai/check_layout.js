'use strict';
// One algorithm end to end: vertulan-cli generate writes the file and its
// manifest, vertulan-cli describe writes the .ksy with the same flags, the
// Kaitai Struct compiler turns it into a JavaScript parser, the runtime parses
// the file with it, and every field is compared with the manifest line of the
// same bytes: offset, size, block, pass numbers and value.
//
//   node check_layout.js --cli CLI --tools DIR --work DIR --algorithm FILE.vrl
//                        [--note TEXT]... [--no-seed] [-- FLAGS...]
//
// DIR of --tools holds node_modules with kaitai-struct-compiler, kaitai-struct
// and js-yaml. --note: a text that describe must print on standard error.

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
    const r = spawnSync(cli, args, { encoding: 'utf8' });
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
// the pass numbers of the cycle types around it.
function leaves(ksy, obj, typeName, passes, out) {
    const layout = typeName ? ksy.types[typeName] : ksy;
    for (const field of layout.seq || []) {
        const key = camel(field.id);
        const value = obj[key];
        const debug = obj._debug[key];
        const cycle = field.type && field.type !== 'long_double' && ksy.types && ksy.types[field.type];
        const one = (v, d, index) => {
            if (cycle) {
                // A partial pass carries the number of the pass it cuts short.
                const partial = field.type.endsWith('_part');
                const pass = partial ? null : index + 1;
                leaves(ksy, v, field.type, passes.concat([pass]), out);
            } else if (d.end > d.start) {
                out.push({ field, value: v, start: d.start, end: d.end, passes });
            }
        };
        if (field.repeat) value.forEach((v, i) => one(v, debug.arr[i], i));
        else one(value, debug, 0);
    }
    return out;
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
    const m = /^([us])([1248])$/.exec(type);
    if (m && m[2] === '8') {
        // 64-bit values by their bytes: the JavaScript runtime reads them as doubles.
        const b = Buffer.from(bytes);
        const v = m[1] === 's' ? (bigEndian ? b.readBigInt64BE(0) : b.readBigInt64LE(0))
                               : (bigEndian ? b.readBigUInt64BE(0) : b.readBigUInt64LE(0));
        if (v !== BigInt(line.value)) fail(`${where}: ${v} in the file, ${line.value} in the manifest`);
    } else if (m) {
        if (String(leaf.value) !== line.value) fail(`${where}: ${leaf.value} parsed, ${line.value} in the manifest`);
    } else if (type === 'f4' || type === 'f8') {
        const expected = type === 'f4' ? Math.fround(numberOf(line.value)) : numberOf(line.value);
        if (!Object.is(leaf.value, expected) && !(Number.isNaN(leaf.value) && Number.isNaN(expected)))
            fail(`${where}: ${leaf.value} parsed, ${line.value} in the manifest`);
    } else if (type === 'long_double') {
        const file = Buffer.from(bytes);
        if (bigEndian) file.reverse();
        const expected = x87Bytes(line.value);
        if (!file.equals(expected)) fail(`${where}: bytes ${file.toString('hex')}, the manifest's ${line.value} is ${expected.toString('hex')}`);
    } else {
        fail(`${where}: a field of type ${type}`);
    }
}

async function main() {
    const o = parseArgs(process.argv.slice(2));
    const req = createRequire(path.join(path.resolve(o.tools), 'package.json'));
    const yaml = req('js-yaml');
    const compiler = req('kaitai-struct-compiler');
    const KaitaiStream = req('kaitai-struct/KaitaiStream');

    fs.rmSync(o.work, { recursive: true, force: true });
    fs.mkdirSync(o.work, { recursive: true });
    const bin = path.join(o.work, 'out.bin'), manifest = path.join(o.work, 'out.jsonl'), ksyFile = path.join(o.work, 'out.ksy');
    const seed = o.seed ? ['--seed', '7'] : [];
    const g = run(o.cli, ['generate', o.algorithm, '-o', bin, '--manifest', manifest, ...seed, ...o.flags]);
    if (g.status !== 0) fail(`generate exited ${g.status}: ${g.stderr}`);
    const d = run(o.cli, ['describe', o.algorithm, '-o', ksyFile, ...seed, ...o.flags]);
    if (d.status !== 0) fail(`describe exited ${d.status}: ${d.stderr}`);
    for (const note of o.notes) if (!d.stderr.includes(note)) fail(`describe did not say «${note}»: ${d.stderr}`);
    if (failures) process.exit(1);

    const data = fs.readFileSync(bin);
    const lines = fs.readFileSync(manifest, 'utf8').split('\n').filter((l) => l.length).map((l) => JSON.parse(l));

    // The lines tile the file.
    let at = 0;
    for (const l of lines) {
        if (l.offset !== at) fail(`manifest line at ${l.offset}, expected ${at}`);
        at = l.offset + l.size;
        if (l.hex !== undefined && l.hex !== data.subarray(l.offset, l.offset + l.size).toString('hex'))
            fail(`manifest hex at ${l.offset} is not the file's bytes`);
    }
    if (at !== data.length) fail(`the manifest ends at ${at}, the file at ${data.length}`);

    const ksy = yaml.load(fs.readFileSync(ksyFile, 'utf8'));
    const bigEndian = ksy.meta.endian === 'be';
    // The JavaScript runtime reads 64-bit integers as doubles, some negative
    // ones wrongly: their checks would fail on right bytes. They are compared
    // by their bytes below instead.
    const compiled = JSON.parse(JSON.stringify(ksy));
    const sixtyFour = (seq) => (seq || []).forEach((f) => { if (/^[us]8$/.test(f.type)) delete f.valid; });
    sixtyFour(compiled.seq);
    for (const t of Object.values(compiled.types || {})) sixtyFour(t.seq);
    const files = await compiler.compile('javascript', compiled, null, true);
    const source = Object.values(files)[0];
    const module = { exports: {} };
    new Function('module', 'exports', 'require', source)(module, module.exports,
        (name) => (name === 'kaitai-struct/KaitaiStream' ? KaitaiStream : req(name)));
    const Parser = Object.values(module.exports)[0];
    const root = new Parser(new KaitaiStream(data.buffer.slice(data.byteOffset, data.byteOffset + data.length)));
    root._read();
    if (root._io.pos !== data.length) fail(`the parser stopped at ${root._io.pos} of ${data.length} bytes`);

    const fields = leaves(ksy, root, null, [], []);
    let j = 0;
    for (const leaf of fields) {
        if (leaf.field.id === 'rest') {
            // Bytes the layout cannot split: the manifest's lines there only tile them.
            while (j < lines.length && lines[j].offset < leaf.end) ++j;
            if (j < lines.length && lines[j].offset !== leaf.end) fail(`rest ends at ${leaf.end} inside a manifest line`);
            continue;
        }
        if (j >= lines.length) { fail(`${leaf.field.id} at ${leaf.start} has no manifest line`); break; }
        compareLeaf(leaf, lines[j++], data, bigEndian);
    }
    if (j !== lines.length) fail(`${lines.length - j} manifest lines have no field`);
    console.log(`${fields.length} fields against ${lines.length} manifest lines, ${data.length} bytes`);
    if (failures) {
        console.error(`${failures} differences`);
        process.exit(1);
    }
}

main().catch((e) => {
    console.error(e && e.stack ? e.stack : String(e));
    process.exit(1);
});

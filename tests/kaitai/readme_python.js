'use strict';
// The README's example of the layout's Python parser, run as the README
// writes it: its commands of generate and describe, the compiler's command
// (done through the compiler's npm package, the same compiler 0.11), then its
// Python text with Debian's runtime, whose output must be the one the README
// shows.
//
//   node readme_python.js --readme README.md --examples DIR --cli CLI --tools DIR
//                         --work DIR --python PYTHON

const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { createRequire } = require('module');

function parseArgs(argv) {
    const o = {};
    for (let i = 0; i < argv.length; i += 2) o[argv[i].replace(/^--/, '')] = argv[i + 1];
    for (const key of ['readme', 'examples', 'cli', 'tools', 'work', 'python'])
        if (!o[key]) throw new Error('missing --' + key);
    o.cli = path.resolve(o.cli);
    return o;
}

// The fenced blocks of a Markdown text: { lang, text } in their order.
function fencedBlocks(markdown) {
    const blocks = [];
    const re = /^```(\w*)\n([\s\S]*?)^```$/gm;
    for (let m; (m = re.exec(markdown));) blocks.push({ lang: m[1], text: m[2] });
    return blocks;
}

function blockWith(blocks, lang, needle) {
    const i = blocks.findIndex((b) => b.lang === lang && b.text.includes(needle));
    if (i < 0) throw new Error(`the README has no ${lang} block with «${needle}»`);
    return i;
}

// The command lines of a shell block, comments dropped, as argument lists.
function commands(text) {
    return text.split('\n').map((l) => l.replace(/#.*$/, '').trim()).filter((l) => l).map((l) => l.split(/\s+/));
}

function run(program, args, cwd) {
    const r = spawnSync(program, args, { cwd, encoding: 'utf8' });
    if (r.error) throw r.error;
    if (r.status !== 0) throw new Error(`${[program, ...args].join(' ')} exited ${r.status}: ${r.stderr}`);
    return r;
}

async function main() {
    const o = parseArgs(process.argv.slice(2));
    const req = createRequire(path.join(path.resolve(o.tools), 'package.json'));
    const yaml = req('js-yaml');
    const compiler = req('kaitai-struct-compiler');

    const blocks = fencedBlocks(fs.readFileSync(o.readme, 'utf8'));
    const layout = blocks[blockWith(blocks, 'sh', 'describe examples/demo.vrl')];
    const compile = blocks[blockWith(blocks, 'sh', 'kaitai-struct-compiler -t python')];
    const at = blockWith(blocks, 'python', 'kaitaistruct.API_VERSION');
    const python = blocks[at], shown = blocks[at + 1];
    if (!shown || shown.lang !== '') throw new Error('the README shows no output after its Python parser');

    fs.rmSync(o.work, { recursive: true, force: true });
    fs.mkdirSync(path.join(o.work, 'examples'), { recursive: true });
    fs.copyFileSync(path.join(o.examples, 'demo.vrl'), path.join(o.work, 'examples', 'demo.vrl'));

    for (const [program, ...args] of commands(layout.text)) {
        if (program !== 'vertulan-cli') throw new Error('a command of another program: ' + program);
        run(o.cli, args, o.work);
    }
    for (const [program, ...args] of commands(compile.text)) {
        if (program !== 'kaitai-struct-compiler' || args.length !== 3 || args[0] !== '-t')
            throw new Error('not a compile of one file: ' + [program, ...args].join(' '));
        const ksy = yaml.load(fs.readFileSync(path.join(o.work, args[2]), 'utf8'));
        const files = await compiler.compile(args[1], ksy, null, false);
        for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(o.work, name), text);
    }
    if (!fs.existsSync(path.join(o.work, 'vertulan_demo.py'))) throw new Error('the compiler wrote no vertulan_demo.py');

    const script = path.join(o.work, 'example.py');
    fs.writeFileSync(script, python.text);
    // Without the README's line the parser refuses this runtime, as the README says.
    const without = python.text.split('\n').filter((l) => !l.includes('API_VERSION')).join('\n');
    fs.writeFileSync(path.join(o.work, 'without.py'), without);
    const refused = spawnSync(o.python, ['without.py'], { cwd: o.work, encoding: 'utf8' });
    const version = spawnSync(o.python, ['-c', 'import kaitaistruct; print(kaitaistruct.__version__)'],
                              { encoding: 'utf8' }).stdout.trim();
    if (version < '0.11') {
        if (refused.status === 0 || !refused.stderr.includes('Incompatible Kaitai Struct Python API: 0.11 or later is required'))
            throw new Error(`without the line the parser did not refuse the runtime ${version}: ${refused.stderr}`);
    }

    const r = run(o.python, ['example.py'], o.work);
    if (r.stdout !== shown.text) throw new Error(`the example printed «${r.stdout}», the README shows «${shown.text}»`);
    console.log(`the README's Python parser ran with kaitaistruct ${version}: ${r.stdout.trim()}`);
}

main().catch((e) => {
    console.error('FAIL: ' + (e && e.message ? e.message : String(e)));
    process.exit(1);
});

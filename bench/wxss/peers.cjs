// Parses one CSS file with lightningcss or postcss on request, for the C++ side to alternate
// its own rounds with: each line read from standard input names a parser ("lightningcss" or
// "postcss"), which runs once; the answer is one line with the milliseconds it took, or
// "error: ..." when the parser cannot be loaded or fails.
'use strict';
const fs = require('fs');
const readline = require('readline');
const { performance } = require('perf_hooks');

const [file] = process.argv.slice(2);
const text = fs.readFileSync(file, 'utf8');
const bytes = Buffer.from(text);

function load(name) {
  try {
    return { module: require(name) };
  } catch (e) {
    return { error: String((e && e.message) || e) };
  }
}

const parsers = {
  // transform() parses and prints; with analyzeDependencies off and no minify the printing is
  // the only extra work.
  lightningcss: (lightningcss) => {
    const result = lightningcss.transform({ filename: 'bench.css', code: bytes, errorRecovery: true, minify: false });
    return result.code.length;
  },
  postcss: (postcss) => postcss.parse(text).nodes.length,
};
const loaded = {};

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (name) => {
  const run = parsers[name];
  if (!run) {
    process.stdout.write(`error: no parser ${name}\n`);
    return;
  }
  loaded[name] = loaded[name] || load(name);
  if (loaded[name].error) {
    process.stdout.write(`error: ${loaded[name].error.split('\n')[0]}\n`);
    return;
  }
  try {
    const start = performance.now();
    run(loaded[name].module);
    process.stdout.write(`${performance.now() - start}\n`);
  } catch (e) {
    process.stdout.write(`error: ${String((e && e.message) || e).split('\n')[0]}\n`);
  }
});

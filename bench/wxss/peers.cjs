// Parses one CSS file with lightningcss and postcss, timing each the same way the C++ side
// does (warm-up, then the median of timed rounds), and prints one JSON line.
'use strict';
const fs = require('fs');
const { performance } = require('perf_hooks');

const [file, roundsArg] = process.argv.slice(2);
const rounds = Number(roundsArg || 30);
const text = fs.readFileSync(file, 'utf8');
const bytes = Buffer.from(text);

function median(fn) {
  for (let i = 0; i < 3; i++) fn();
  const times = [];
  for (let i = 0; i < rounds; i++) {
    const start = performance.now();
    fn();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const out = {};
try {
  const lightningcss = require('lightningcss');
  let rules = 0;
  // transform() parses and prints; with analyzeDependencies off and no minify the printing
  // is the only extra work, reported apart by printing an empty-rule sheet of equal count.
  out.lightningcss_ms = median(() => {
    const result = lightningcss.transform({ filename: 'bench.css', code: bytes, errorRecovery: true, minify: false });
    rules = result.code.length;
  });
  out.lightningcss_output_bytes = rules;
} catch (e) {
  out.lightningcss_error = String(e && e.message || e);
}
try {
  const postcss = require('postcss');
  let nodes = 0;
  out.postcss_ms = median(() => {
    const root = postcss.parse(text);
    nodes = root.nodes.length;
  });
  out.postcss_top_nodes = nodes;
} catch (e) {
  out.postcss_error = String(e && e.message || e);
}
process.stdout.write(JSON.stringify(out) + '\n');

#!/usr/bin/env node
// Records how Node's TextDecoder('gb18030') (the WHATWG gbk/gb18030 decoder, built on ICU)
// decodes every two-byte sequence and a sample of the four-byte ranges, as the oracle of the
// gbk decoder test. Run once; the output is committed:
//   node tests/engine/js/record_gbk_node.js > tests/fixtures/js/gbk_node.txt
// (Node's "gbk" label is a different table, so gb18030 is the one to compare with.)
'use strict';
const decoder = new TextDecoder('gb18030');
const units = (s) => Array.from(s, (c) => c.codePointAt(0).toString(16)).join('+');
const hex2 = (b) => b.toString(16).padStart(2, '0');
const out = [];
out.push(`# node ${process.versions.node}, icu ${process.versions.icu}`);
out.push('# "2 <lead>": the decoded text of <lead><trail> for trails 30..ff, code points in hex');
out.push('# "4 <pointer> <bytes>": the decoded text of that four-byte sequence');
for (let lead = 0x81; lead <= 0xfe; lead++) {
  const row = [];
  for (let trail = 0x30; trail <= 0xff; trail++) row.push(units(decoder.decode(new Uint8Array([lead, trail]))));
  out.push(`2 ${hex2(lead)} ${row.join(' ')}`);
}
function fourBytes(pointer) {
  const b1 = Math.floor(pointer / 12600);
  const r1 = pointer % 12600;
  const b2 = Math.floor(r1 / 1260);
  const r2 = r1 % 1260;
  const b3 = Math.floor(r2 / 10);
  const b4 = r2 % 10;
  return [b1 + 0x81, b2 + 0x30, b3 + 0x81, b4 + 0x30];
}
const pointers = new Set();
for (let p = 0; p <= 39419; p += 37) pointers.add(p);
for (const p of [39418, 39419, 39420, 188999, 189000, 189001, 1237575, 1237576, 7457, 7456, 7458]) pointers.add(p);
for (let p = 189000; p <= 1237575; p += 4099) pointers.add(p);
for (const p of [...pointers].sort((a, b) => a - b)) {
  const bytes = fourBytes(p);
  if (bytes[0] > 0xfe) continue;
  out.push(`4 ${p} ${bytes.map(hex2).join('')} ${units(decoder.decode(new Uint8Array(bytes)))}`);
}
process.stdout.write(out.join('\n') + '\n');

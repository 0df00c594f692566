#!/usr/bin/env python3
"""Records headless Chromium's answers and frames for every WebGL script in tests/fixtures/webgl/scripts.

Each script runs through tests/fixtures/webgl/harness.js on a same-size <canvas> (WebGL 1 or 2
over ANGLE's SwiftShader, as the benchmarks use it) with the pictures of images.js decoded;
what the harness answers becomes <name>.chromium.json and the frame <name>.chromium.png beside
the scripts. A script whose context Chromium does not give fails the recording. Then webgl_run
runs the same scripts through the engine and writes <name>.ours.json and <name>.ours.png there.

    tests/webgl_recorder/record.py <build folder> [script names...]
"""

import html
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(ROOT, 'tests', 'fixtures', 'webgl')

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><style>body { margin: 0; }</style></head><body>
<canvas id="c" width="%(width)d" height="%(height)d"></canvas><pre id="out"></pre>
<script>%(harness)s</script>
<script>%(images)s</script>
<script>
function makeCanvas(w, h) {
  var c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}
async function go() {
  var images = {};
  for (var k in IMAGES) {
    var im = new Image();
    im.src = IMAGES[k];
    await im.decode();
    images[k] = im;
  }
  var canvas = document.getElementById('c');
  var waits = __webglStart(%(header)s, function (gl, canvas, images, makeCanvas) {
%(body)s
  }, canvas, images, makeCanvas);
  for (var i = 0; waits && i < 300 && !__webglReady(); i++)
    await new Promise(function (r) { setTimeout(r, 16); });
  document.getElementById('out').textContent = __webglFinish(%(width)d, %(height)d);
}
go().catch(function (e) { document.getElementById('out').textContent = 'error ' + e; });
</script></body></html>
"""


def png(width, height, rgba):
    rows = b''.join(b'\x00' + rgba[y * width * 4:(y + 1) * width * 4]
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data
                + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))


def record(name, work):
    path = os.path.join(FIXTURES, 'scripts', name + '.js')
    with open(path, encoding='utf-8') as f:
        body = f.read()
    header = body.split('\n', 1)[0]
    m = re.match(r'// (\d+)x(\d+) (webgl2?)', header)
    if not m:
        raise SystemExit('%s: no size and kind line' % path)
    width, height = int(m.group(1)), int(m.group(2))
    with open(os.path.join(FIXTURES, 'harness.js'), encoding='utf-8') as f:
        harness = f.read()
    with open(os.path.join(FIXTURES, 'images.js'), encoding='utf-8') as f:
        images = f.read()
    page = os.path.join(work, name + '.html')
    with open(page, 'w', encoding='utf-8') as f:
        f.write(PAGE % {'width': width, 'height': height, 'harness': harness, 'images': images,
                        'header': json.dumps(header), 'body': body})
    profile = os.path.join(work, 'profile-' + name)
    out = subprocess.run(
        ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
         '--user-data-dir=' + profile, '--virtual-time-budget=10000', '--dump-dom',
         'file://' + page],
        capture_output=True, text=True, timeout=120).stdout
    found = re.search(r'<pre id="out">([^<]*)</pre>', out)
    text = html.unescape(found.group(1)) if found else ''
    try:
        seen = json.loads(text)
    except ValueError:
        raise SystemExit('%s: Chromium gave %r' % (name, text[:200]))
    answers = seen['answers']
    if not answers.get('context'):
        raise SystemExit('%s: Chromium gave no %s context' % (name, m.group(3)))
    if 'readErrors' in seen:
        answers['readErrors'] = seen['readErrors']
    with open(os.path.join(FIXTURES, name + '.chromium.json'), 'w', encoding='utf-8') as f:
        f.write(json.dumps(answers, indent=1, sort_keys=True) + '\n')
    if 'pixels' in seen:
        raw = bytes.fromhex(seen['pixels'])
        row = width * 4
        top_down = b''.join(raw[(height - 1 - y) * row:(height - y) * row] for y in range(height))
        with open(os.path.join(FIXTURES, name + '.chromium.png'), 'wb') as f:
            f.write(png(width, height, top_down))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or sorted(
        n[:-3] for n in os.listdir(os.path.join(FIXTURES, 'scripts')) if n.endswith('.js'))
    with tempfile.TemporaryDirectory(prefix='zorv-webgl-record-') as work:
        for name in names:
            record(name, work)
            print('recorded', name)
        compare = os.path.join(work, 'compare')
        tool = os.path.join(build, 'tests', 'support', 'webgl_run', 'webgl_run')
        result = subprocess.run([tool, 'check', FIXTURES, compare], capture_output=True, text=True)
        sys.stdout.write(result.stdout)
        sys.stderr.write(result.stderr)
        for name in names:
            for ext in ('.json', '.png'):
                ours = os.path.join(compare, name + '.ours' + ext)
                if os.path.exists(ours):
                    shutil.copy(ours, os.path.join(FIXTURES, name + '.ours' + ext))
    return 0


if __name__ == '__main__':
    sys.exit(main())

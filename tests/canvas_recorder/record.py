#!/usr/bin/env python3
"""Records headless Chromium's picture of every 2D canvas script in tests/fixtures/canvas/scripts.

Each script runs on a same-size <canvas> with the pinned font of tests/fixtures/text/ as
@font-face "pinned" and the pictures of images.js loaded; the canvas's toDataURL() becomes
<name>.chromium.png beside the scripts. Then canvas_run's check mode runs the same scripts
through the engine and its pictures become <name>.ours.png, and the diff pictures of the
declared-difference rows <name>.diff.png.

    tests/canvas_recorder/record.py <build folder> [script names...]
"""

import base64
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(ROOT, 'tests', 'fixtures', 'canvas')
FONT = os.path.join(ROOT, 'tests', 'fixtures', 'text', 'dejavu-latin-subset.ttf')

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><style>
@font-face { font-family: pinned; src: url("file://%(font)s"); }
body { margin: 0; }
</style></head><body>
<canvas id="c" width="%(width)d" height="%(height)d"></canvas><pre id="out"></pre>
<script>%(images)s</script>
<script>
async function go() {
  await document.fonts.load('16px pinned');
  var images = {};
  for (var k in IMAGES) {
    var im = new Image();
    im.src = IMAGES[k];
    await im.decode();
    images[k] = im;
  }
  var canvas = document.getElementById('c');
  var ctx = canvas.getContext('2d');
  (function () {
%(body)s
  })();
  document.getElementById('out').textContent = canvas.toDataURL();
}
go().catch(function (e) { document.getElementById('out').textContent = 'error ' + e; });
</script></body></html>
"""


def record(name, work):
    path = os.path.join(FIXTURES, 'scripts', name + '.js')
    with open(path, encoding='utf-8') as f:
        body = f.read()
    m = re.match(r'// (\d+)x(\d+) (\w+)', body)
    if not m:
        raise SystemExit('%s: no size and kind line' % path)
    with open(os.path.join(FIXTURES, 'images.js'), encoding='utf-8') as f:
        images = f.read()
    page = os.path.join(work, name + '.html')
    with open(page, 'w', encoding='utf-8') as f:
        f.write(PAGE % {'font': FONT, 'width': int(m.group(1)), 'height': int(m.group(2)),
                        'images': images, 'body': body})
    profile = os.path.join(work, 'profile-' + name)
    out = subprocess.run(
        ['chromium', '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync',
         '--allow-file-access-from-files', '--user-data-dir=' + profile,
         '--virtual-time-budget=5000', '--dump-dom', 'file://' + page],
        capture_output=True, text=True, timeout=120).stdout
    found = re.search(r'<pre id="out">([^<]*)</pre>', out)
    text = html.unescape(found.group(1)) if found else ''
    prefix = 'data:image/png;base64,'
    if not text.startswith(prefix):
        raise SystemExit('%s: Chromium gave %r' % (name, text[:120]))
    with open(os.path.join(FIXTURES, name + '.chromium.png'), 'wb') as f:
        f.write(base64.b64decode(text[len(prefix):]))


def kind_of(name):
    with open(os.path.join(FIXTURES, 'scripts', name + '.js'), encoding='utf-8') as f:
        m = re.match(r'// \d+x\d+ (\w+)', f.readline())
    return m.group(1) if m else ''


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or sorted(
        n[:-3] for n in os.listdir(os.path.join(FIXTURES, 'scripts')) if n.endswith('.js'))
    with tempfile.TemporaryDirectory(prefix='zorv-canvas-record-') as work:
        for name in names:
            record(name, work)
            print('recorded', name)
        compare = os.path.join(work, 'compare')
        tool = os.path.join(build, 'tests', 'support', 'canvas_run', 'canvas_run')
        result = subprocess.run([tool, 'check', FIXTURES, compare], capture_output=True, text=True)
        sys.stdout.write(result.stdout)
        for name in names:
            ours = os.path.join(compare, name + '.ours.png')
            if os.path.exists(ours):
                shutil.copy(ours, os.path.join(FIXTURES, name + '.ours.png'))
            diff = os.path.join(compare, name + '.diff.png')
            target = os.path.join(FIXTURES, name + '.diff.png')
            if kind_of(name) == 'declared' and os.path.exists(diff):
                shutil.copy(diff, target)
    return 0


if __name__ == '__main__':
    sys.exit(main())

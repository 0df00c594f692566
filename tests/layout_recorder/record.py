#!/usr/bin/env python3
"""Records the boxes headless Chromium gives each <div> of the layout fixtures.

Usage: record.py [fixture.html ...]   (default: every tests/fixtures/layout/*.html)

For each fixture it writes <name>.json beside it: the divs in document order, each with its
x, y (relative to the parent's border box), width and height in CSS px; an element that is not
rendered (display: none) is recorded at (0, 0) with no size, as the engine reports it. The JSON is
committed so that tests never need a browser.
"""
import json
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE.parent / "fixtures" / "layout"

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>html, body {{ margin: 0; padding: 0; }}</style></head>
<body>{fixture}
<script>
const out = [];
for (const el of document.body.querySelectorAll('div')) {{
  // An element that is not rendered (display: none, or inside one) has no boxes; the engine
  // reports it at (0, 0) with no size, so record it there rather than at minus its parent's
  // position.
  if (el.getClientRects().length === 0) {{
    out.push({{ id: el.id || null, x: 0, y: 0, width: 0, height: 0 }});
    continue;
  }}
  const r = el.getBoundingClientRect();
  const p = el.parentElement;
  let px = 0, py = 0;
  if (p && p !== document.body) {{ const pr = p.getBoundingClientRect(); px = pr.left; py = pr.top; }}
  out.push({{ id: el.id || null, x: r.left - px, y: r.top - py, width: r.width, height: r.height }});
}}
document.body.innerHTML = '<pre id="zrv-out">' + JSON.stringify(out) + '</pre>';
</script></body></html>
"""


def run_chromium(html_path, profile):
    cmd = [
        "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + profile, "--window-size=800,600", "--hide-scrollbars",
        "--force-device-scale-factor=1", "--dump-dom", html_path.as_uri(),
    ]
    res = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    m = re.search(r'<pre id="zrv-out">(.*?)</pre>', res.stdout, re.S)
    if not m:
        raise RuntimeError("no output from chromium for %s: %s" % (html_path, res.stderr[-2000:]))
    text = m.group(1).replace("&quot;", '"').replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
    return json.loads(text)


def main(argv):
    files = [pathlib.Path(a) for a in argv] or sorted(FIXTURES.glob("*.html"))
    with tempfile.TemporaryDirectory() as tmp:
        profile = str(pathlib.Path(tmp) / "profile")
        for f in files:
            page = pathlib.Path(tmp) / (f.stem + ".page.html")
            page.write_text(PAGE.format(fixture=f.read_text()))
            boxes = run_chromium(page, profile)
            for b in boxes:
                for k in ("x", "y", "width", "height"):
                    b[k] = round(b[k], 4)
            f.with_suffix(".json").write_text(json.dumps(boxes, indent=1) + "\n")
            print("%s: %d boxes" % (f.name, len(boxes)))


if __name__ == "__main__":
    main(sys.argv[1:])

#!/usr/bin/env python3
"""Records where headless Chromium puts the baseline of text in a line box.

Usage: record_baselines.py

Reads the rows (font size and line height, CSS px) of tests/fixtures/pages/baselines/data.json,
lays each out in Chromium as a block of that font size and line height holding "H" followed by
an empty inline-block, whose top edge is the baseline, and writes chromium.baselines.json beside
the fixture: one entry per row with the baseline's distance below the line box's top. The JSON is
committed so that tests never need a browser.
"""
import html
import json
import pathlib
import re
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
FIXTURE = HERE.parent / "fixtures" / "pages" / "baselines"

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>html, body {{ margin: 0; padding: 0; }}
body {{ font-family: "Noto Sans CJK SC"; }}</style></head><body>{rows}
<script>
const out = [];
for (const row of document.querySelectorAll('[data-row]')) {{
  const top = row.getBoundingClientRect().top;
  out.push(row.querySelector('i').getBoundingClientRect().top - top);
}}
document.body.innerHTML = '<pre id="zrv-out">' + JSON.stringify(out) + '</pre>';
</script></body></html>
"""


def main():
    rows = json.loads((FIXTURE / "data.json").read_text())["rows"]
    blocks = "".join(
        '<div data-row style="font-size:%gpx;line-height:%gpx">H<i style="display:inline-block;'
        'width:0;height:0"></i></div>' % (r["size"], r["line"]) for r in rows)
    with tempfile.TemporaryDirectory() as tmp:
        page = pathlib.Path(tmp) / "baselines.html"
        page.write_text(PAGE.format(rows=blocks))
        cmd = [
            "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + str(pathlib.Path(tmp) / "profile"), "--window-size=375,667",
            "--hide-scrollbars", "--force-device-scale-factor=1", "--dump-dom", page.as_uri(),
        ]
        res = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    m = re.search(r'<pre id="zrv-out">(.*?)</pre>', res.stdout, re.S)
    if not m:
        raise RuntimeError("no output from chromium: " + res.stderr[-2000:])
    baselines = json.loads(html.unescape(m.group(1)))
    out = [{"size": r["size"], "line": r["line"], "baseline": b} for r, b in zip(rows, baselines)]
    (FIXTURE / "chromium.baselines.json").write_text(json.dumps(out, indent=1) + "\n")
    print("%d rows" % len(out))


if __name__ == "__main__":
    main()

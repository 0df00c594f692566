#!/usr/bin/env python3
"""Records how many lines headless Chromium gives the texts of a line-count fixture.

Usage: record.py [CASES]

Reads tests/fixtures/component_paint/CASES (line_cases.json when not given: texts, font sizes,
box widths, the font family, a fixed line height and, optionally, the "word-break" values to
try), lays every (text, size, width, word-break) out in Chromium as a block of that width with
white-space pre-line, and writes the file the table's "counts" names (line_counts.json when it
names none) beside it: one entry per case with Chromium's line count (the block's height over
the line height). The JSON is committed so that tests never need a browser; the text
components' tests compare their own line counts.
"""
import html
import json
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
FIXTURE = HERE.parent / "fixtures" / "component_paint"

SCRIPT = """<script>
const out = [];
for (const el of document.querySelectorAll('[data-case]'))
  out.push(Math.round(el.getBoundingClientRect().height / LINE));
document.body.innerHTML = '<pre id="zrv-out">' + JSON.stringify(out) + '</pre>';
</script>"""


def run_chromium(page, profile):
    cmd = [
        "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + profile, "--window-size=375,667", "--hide-scrollbars",
        "--force-device-scale-factor=1", "--dump-dom", page.as_uri(),
    ]
    res = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    m = re.search(r'<pre id="zrv-out">(.*?)</pre>', res.stdout, re.S)
    if not m:
        raise RuntimeError("no output from chromium: " + res.stderr[-2000:])
    return json.loads(html.unescape(m.group(1)))


def main():
    cases_name = sys.argv[1] if len(sys.argv) > 1 else "line_cases.json"
    table = json.loads((FIXTURE / cases_name).read_text())
    modes = table.get("word_breaks", [None])
    cases = [(t, s, w, m) for t in table["texts"] for s in table["sizes"] for w in table["widths"]
             for m in modes]
    line = table["line_height"]
    blocks = []
    for i, (text, size, width, mode) in enumerate(cases):
        extra = ";word-break:%s" % mode if mode else ""
        blocks.append('<div data-case="%d" style="width:%dpx;font-size:%dpx%s">%s</div>'
                      % (i, width, size, extra, html.escape(text)))
    page_html = (
        '<!doctype html><html><head><meta charset="utf-8"><style>body{margin:0}'
        'div{font-family:"%s";line-height:%dpx;white-space:pre-line;overflow-wrap:normal;'
        'word-break:normal}</style></head><body>%s%s</body></html>'
        % (table["font"], line, "\n".join(blocks), SCRIPT.replace("LINE", str(line))))
    with tempfile.TemporaryDirectory() as tmp:
        page = pathlib.Path(tmp) / "lines.html"
        page.write_text(page_html)
        counts = run_chromium(page, str(pathlib.Path(tmp) / "profile"))
    out = []
    for (t, s, w, m), n in zip(cases, counts):
        entry = {"text": t, "font_size": s, "width": w}
        if m:
            entry["word_break"] = m
        entry["lines"] = n
        out.append(entry)
    counts_name = table.get("counts", "line_counts.json")
    (FIXTURE / counts_name).write_text(json.dumps(out, indent=1, ensure_ascii=False) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

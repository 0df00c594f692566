#!/usr/bin/env python3
"""Records where headless Chromium starts the lines of texts in a textarea.

Usage: record_textarea.py

Reads tests/fixtures/component_paint/textarea_cases.json (texts, widths, the font size, the
font family and a fixed line height), puts every (text, width) into a textarea of that content
width without padding or border, and writes textarea_line_starts.json beside it: per case the
character index (counted in code points) at which each line starts. A textarea gives no line
boxes of its own, so the starts come from a block styled as its inner editor (pre-wrap,
break-word, the textarea's own computed font and width), one range per character; the
textarea's scroll height must hold exactly as many lines, or the recorder stops. The JSON is
committed so that tests never need a browser; the textarea breaker's tests compare with it.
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
for (const area of document.querySelectorAll('textarea[data-case]')) {
  const cs = getComputedStyle(area);
  const mirror = document.createElement('div');
  for (const p of ['font-family', 'font-size', 'font-weight', 'line-height', 'letter-spacing',
                   'width', 'text-align', 'white-space', 'overflow-wrap', 'word-break',
                   'tab-size'])
    mirror.style.setProperty(p, cs.getPropertyValue(p));
  mirror.style.whiteSpace = 'pre-wrap';
  mirror.style.overflowWrap = 'break-word';
  document.body.appendChild(mirror);
  const text = area.value;
  mirror.textContent = text;
  const node = mirror.firstChild;
  const starts = [0];
  let top = null, cp = 0;
  for (let i = 0; i < text.length; ) {
    const wide = text.codePointAt(i) > 0xffff ? 2 : 1;
    if (text[i] === '\\n') {
      starts.push(cp + 1);
      top = null;
    } else {
      const r = document.createRange();
      r.setStart(node, i);
      r.setEnd(node, i + wide);
      const rects = r.getClientRects();
      const y = rects.length ? rects[rects.length - 1].top : top;
      if (top !== null && y > top + 1 && !/\\s/.test(text[i])) starts.push(cp);
      if (top === null || y > top + 1) top = y;
    }
    i += wide;
    cp += 1;
  }
  const line = parseFloat(cs.lineHeight);
  const areaLines = Math.round(area.scrollHeight / line);
  out.push({ starts: starts, textarea_lines: areaLines });
  mirror.remove();
}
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
    table = json.loads((FIXTURE / "textarea_cases.json").read_text())
    cases = [(t, w) for t in table["texts"] for w in table["widths"]]
    size, line = table["font_size"], table["line_height"]
    areas = []
    for i, (text, width) in enumerate(cases):
        areas.append('<textarea data-case="%d" style="width:%dpx;height:%dpx">%s</textarea>'
                     % (i, width, line, html.escape(text)))
    page_html = (
        '<!doctype html><html><head><meta charset="utf-8"><style>body{margin:0}'
        'textarea{font-family:"%s";font-size:%dpx;line-height:%dpx;padding:0;border:0;'
        'margin:0;resize:none;box-sizing:content-box;display:block;overflow:hidden}'
        '</style></head><body>%s%s</body></html>'
        % (table["font"], size, line, "\n".join(areas), SCRIPT))
    with tempfile.TemporaryDirectory() as tmp:
        page = pathlib.Path(tmp) / "areas.html"
        page.write_text(page_html)
        results = run_chromium(page, str(pathlib.Path(tmp) / "profile"))
    out = []
    for (text, width), r in zip(cases, results):
        if r["textarea_lines"] != len(r["starts"]):
            raise RuntimeError("the mirror and the textarea disagree on %r at %d px: %d vs %d"
                               % (text, width, len(r["starts"]), r["textarea_lines"]))
        out.append({"text": text, "width": width, "starts": r["starts"]})
    lines = ",\n".join(" " + json.dumps(e, ensure_ascii=False) for e in out)
    (FIXTURE / "textarea_line_starts.json").write_text("[\n" + lines + "\n]\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

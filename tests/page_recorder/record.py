#!/usr/bin/env python3
"""Records the boxes headless Chromium gives the elements of the fixture pages.

Usage: record.py <page_dump binary> [fixture folder ...]
       (default: every tests/fixtures/pages/*/ folder)

For each fixture, page_dump --html writes the page as HTML (every element a border-box flex
column, as under the skyline profile, rpx turned into px for a 375 px page). Chromium lays it
out in a 375 x 667 frame, so that fixed boxes see a phone's viewport (a headless window is
never narrower than 500 px); this writes chromium.skyline.json beside the fixture: every element's page rect in
document order, and the answers of querySelectorAll for the fixture's selector lists
(queries.txt, one list a line). The JSON is committed so that tests never need a browser.
"""
import json
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE.parent / "fixtures" / "pages"

SCRIPT = """<script>
const out = { elements: [], queries: [] };
const page = document.getElementById('zrv-page');
const origin = page.getBoundingClientRect();
const rect = (el) => {
  const r = el.getBoundingClientRect();
  return [r.left - origin.left, r.top - origin.top, r.width, r.height];
};
for (const el of document.querySelectorAll('[data-zrv]'))
  out.elements.push({ tag: el.dataset.tag, rect: rect(el) });
for (const q of QUERIES) {
  let hits = [];
  try {
    hits = Array.from(document.querySelectorAll(q.css)).filter(el => el.dataset.zrv !== undefined)
      .map(el => ({ index: Number(el.dataset.zrv), rect: rect(el) }));
  } catch (e) { hits = null; }
  out.queries.push({ list: q.list, hits: hits });
}
parent.document.getElementById('zrv-out').textContent = JSON.stringify(out);
</script>"""

# The page runs in a frame of the phone's size inside the window; its script writes the
# answers into the window's own document, which --dump-dom prints.
FRAME = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>html, body {{ margin: 0; padding: 0; }}</style></head>
<body><iframe style="border: 0; width: 375px; height: 667px" srcdoc="{page}"></iframe>
<pre id="zrv-out"></pre></body></html>
"""

IDENT = r"[\w\-\u0080-\uffff]+"


def css_of(selector_list):
    """The selector list in our model, spelled over data-tag for the browser."""
    out = []
    for piece in selector_list.split(","):
        piece = piece.replace(">>>", " ").replace(">", " > ")
        words = []
        for token in piece.split():
            if token == ">":
                words.append(">")
                continue
            m = re.match(r"^(" + IDENT + r")?((?:[#.]" + IDENT + r")*)$", token)
            if not m:
                words = None
                break
            tag = '[data-tag="%s"]' % m.group(1) if m.group(1) else ""
            words.append(tag + (m.group(2) or ""))
        if words:
            out.append(" ".join(words))
    return ", ".join(out)


def run_chromium(html_path, profile):
    cmd = [
        "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + profile, "--window-size=375,667", "--hide-scrollbars",
        "--force-device-scale-factor=1", "--dump-dom", html_path.as_uri(),
    ]
    res = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    m = re.search(r'<pre id="zrv-out">(.*?)</pre>', res.stdout, re.S)
    if not m:
        raise RuntimeError("no output from chromium for %s: %s" % (html_path, res.stderr[-2000:]))
    text = m.group(1).replace("&quot;", '"').replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
    return json.loads(text)


def main(argv):
    if not argv:
        sys.exit(__doc__)
    page_dump = argv[0]
    folders = [pathlib.Path(a) for a in argv[1:]] or sorted(p.parent for p in FIXTURES.glob("*/page.wxml"))
    with tempfile.TemporaryDirectory() as tmp:
        profile = str(pathlib.Path(tmp) / "profile")
        for folder in folders:
            html = subprocess.run([page_dump, str(folder), "--html"], capture_output=True, text=True, check=True).stdout
            lists = []
            queries_file = folder / "queries.txt"
            if queries_file.exists():
                lists = [l.strip() for l in queries_file.read_text().splitlines() if l.strip()]
            queries = [{"list": l, "css": css_of(l)} for l in lists]
            script = "<script>const QUERIES = %s;</script>" % json.dumps(queries) + SCRIPT
            page = pathlib.Path(tmp) / (folder.name + ".html")
            inner = html.replace("</body>", script + "</body>")
            page.write_text(FRAME.format(page=inner.replace("&", "&amp;").replace('"', "&quot;")))
            result = run_chromium(page, profile)
            for e in result["elements"]:
                e["rect"] = [round(v, 3) for v in e["rect"]]
            for q in result["queries"]:
                for h in q["hits"] or []:
                    h["rect"] = [round(v, 3) for v in h["rect"]]
            (folder / "chromium.skyline.json").write_text(json.dumps(result, indent=1, ensure_ascii=False) + "\n")
            print("%s: %d elements, %d queries" % (folder.name, len(result["elements"]), len(result["queries"])))


if __name__ == "__main__":
    main(sys.argv[1:])

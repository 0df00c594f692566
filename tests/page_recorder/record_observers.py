#!/usr/bin/env python3
"""Records Chromium's card rectangles and intersection observer entries for
tests/fixtures/apps/observe_compare.zrv.

Usage: record_observers.py

Opens the observe_compare page as HTML (a 55 px header, then twenty 90 px cards with 10 px
margins, laid out as a flex column as the engine lays out a page) in headless Chromium at
375 x 812, observes every card against the viewport with thresholds 0, 0.5 and 1, and scrolls
to 0, 150, 420 and 900 px. After each it writes, in the lines the engine's script answers,
every card's top in the viewport and the observer entries since the last step (id, ratio,
top, visible height, two decimals, sorted) to tests/fixtures/apps/observe_compare.chromium.jsonl.
The file is committed; AppApi.ObserversAgreeWithChromium compares the engine's reviewed lines
with it within 0.5 px.
"""
import importlib.util
import json
import pathlib
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
APPS = ROOT / "tests" / "fixtures" / "apps"

_spec = importlib.util.spec_from_file_location("export_record",
                                               ROOT / "tests" / "export_recorder" / "record.py")
_export = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_export)

PAGE = """<!doctype html><html><head><meta charset="utf-8">
<style>body{margin:0;display:flex;flex-direction:column}
.head{height:55px;flex-shrink:0}.card{height:90px;margin:10px 15px;background:#ddd;flex-shrink:0}
</style></head><body><div class="head"></div>%s<script>
const n = (v) => Math.round(v * 100) / 100;
window.entries = [];
const io = new IntersectionObserver((list) => {
  for (const e of list)
    entries.push(e.target.id + ' ' + n(e.intersectionRatio) + ' top=' + n(e.boundingClientRect.top)
      + ' seen=' + n(e.intersectionRect.height));
}, { threshold: [0, 0.5, 1] });
for (const c of document.querySelectorAll('.card')) io.observe(c);
window.take = () => {
  const tops = Array.from(document.querySelectorAll('.card')).map((c) => n(c.getBoundingClientRect().top));
  const out = JSON.stringify({ tops: tops, entries: entries.sort() });
  entries = [];
  return out;
};
</script></body></html>"""

STEPS = [0, 150, 420, 900]


def main():
    cards = "".join('<div id="c%d" class="card"></div>' % i for i in range(20))
    out = []
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as tmp:
        page = pathlib.Path(tmp) / "observe.html"
        page.write_text(PAGE % cards)
        chrome = _export.Chromium(pathlib.Path(tmp) / "profile")
        try:
            _export.WIDTH, _export.HEIGHT = 375, 812
            chrome.open(page.as_uri())
            for y in STEPS:
                chrome.eval("window.scrollTo(0, %d); 1" % y)
                chrome.eval("new Promise((r) => requestAnimationFrame(() => "
                            "requestAnimationFrame(() => setTimeout(r, 100))))")
                time.sleep(0.2)
                out.append(json.dumps({"eval": chrome.eval("take()")}, separators=(",", ":"),
                                      ensure_ascii=False))
        finally:
            chrome.close()
    (APPS / "observe_compare.chromium.jsonl").write_text("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Records Chromium's touch events for the scripts of tests/fixtures/apps/touch_compare.zrv.

Usage: record_touch.py

Opens the touch_compare page as HTML (a 300 px box that logs its touch events and clicks,
above a tall block) in headless Chromium, emulating a 375 px wide phone, and plays the same
five scripts through DevTools (Input.dispatchTouchEvent: a tap, a move inside the slop, a
vertical drag, a horizontal drag, a 700 ms press). Each script's log goes to
tests/fixtures/apps/touch_compare.chromium.jsonl in the lines the engine's script writes
(a click is logged as "tap"). The file is committed; FfiScript.touch_compare.chromium compares
the engine's reviewed lines with it, except the lines touch_compare.differences.txt lists.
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

# The DevTools client of the export recorder (a pipe to headless Chromium).
_spec = importlib.util.spec_from_file_location("export_record",
                                               ROOT / "tests" / "export_recorder" / "record.py")
_export = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_export)

PAGE = """<!doctype html><html><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width,initial-scale=1">
<style>body{margin:0}#box{height:300px;background:#eee}#rest{height:2000px}</style></head>
<body><div id="box"></div><div id="rest"></div><script>
window.lines = [];
const box = document.getElementById('box');
function log(e) {
  if (e.type === 'click') {
    lines.push('tap ' + Math.round(e.clientX) + ',' + Math.round(e.clientY));
    return;
  }
  const t = e.changedTouches[0];
  lines.push(e.type + ' ' + e.touches.length + '/' + e.changedTouches.length + ' ' +
             Math.round(t.clientX) + ',' + Math.round(t.clientY));
}
for (const type of ['touchstart', 'touchmove', 'touchend', 'touchcancel', 'click'])
  box.addEventListener(type, log, { passive: true });
</script></body></html>"""

# (kind, x, y, pause in ms after it); the same steps as touch_compare.zrv.
SCRIPTS = [
    [("touchStart", 100, 100, 16), ("touchEnd", 100, 100, 100)],
    [("touchStart", 100, 100, 16), ("touchMove", 104, 103, 16), ("touchEnd", 104, 103, 100)],
    [("touchStart", 100, 200, 16), ("touchMove", 100, 180, 16), ("touchMove", 100, 150, 16),
     ("touchMove", 100, 120, 16), ("touchEnd", 100, 120, 100)],
    [("touchStart", 100, 100, 16), ("touchMove", 130, 100, 16), ("touchMove", 160, 100, 16),
     ("touchEnd", 160, 100, 100)],
    [("touchStart", 100, 100, 700), ("touchEnd", 100, 100, 100)],
]


def main():
    out = []
    with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as tmp:
        page = pathlib.Path(tmp) / "touch.html"
        page.write_text(PAGE)
        chrome = _export.Chromium(pathlib.Path(tmp) / "profile")
        try:
            chrome.open(page.as_uri())
            chrome.call("Emulation.setDeviceMetricsOverride",
                        {"width": 375, "height": 812, "deviceScaleFactor": 2, "mobile": True})
            chrome.call("Emulation.setTouchEmulationEnabled",
                        {"enabled": True, "maxTouchPoints": 5})
            for i, script in enumerate(SCRIPTS):
                for kind, x, y, pause in script:
                    points = [] if kind == "touchEnd" else [{"x": x, "y": y, "id": i + 1}]
                    chrome.call("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})
                    time.sleep(pause / 1000)
                time.sleep(0.3)
                lines = json.dumps(chrome.eval("lines.splice(0)"), separators=(",", ":"),
                                   ensure_ascii=False)
                out.append(json.dumps({"eval": lines}, separators=(",", ":"), ensure_ascii=False))
                chrome.eval("window.scrollTo(0, 0); 1")
                time.sleep(0.2)
        finally:
            chrome.close()
    (APPS / "touch_compare.chromium.jsonl").write_text("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

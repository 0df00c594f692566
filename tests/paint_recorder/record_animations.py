#!/usr/bin/env python3
"""Records Chromium's pictures of the animation fixtures and its eased progress of timings.

Usage: record_animations.py [fixture folder ...]
       (default: every tests/fixtures/engine/anim_*/ folder, then the progress table)

A fixture is an engine-driver folder whose page is absolutely placed boxes (text in the
engine's font where it shows text): its WXML becomes <div>s with the same classes and its WXSS
the page's style sheet as it is (`page` as the document). Every "match" step of driver.json
names the picture of the animation time the "animTime" step before it pins: Chromium shows the
page in a 375 x 667 window at device scale 2, every animation paused at that currentTime, and
the PNG is written into the folder (folders without "match" steps are left alone). A
folder's steps.json maps a class to the style a `wx.createAnimation` step gives it, written as
a CSS transition of the same duration, delay and easing; the transitions are paused the same
way.

The progress table (tests/fixtures/engine/anim_progress.json) holds, per timing function,
`getComputedTiming().progress` of a 1 s animation at 200 instants ((i + 0.5) / 200 s), read
from the DOM Chromium dumps. The files are committed so that tests never need a browser.
"""
import json
import pathlib
import re
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE.parent / "fixtures" / "engine"
WIDTH, HEIGHT, SCALE = 375, 667, 2

TIMINGS = [
    "linear", "ease", "ease-in", "ease-out", "ease-in-out", "cubic-bezier(0.1, 0.7, 1, 0.1)",
    "cubic-bezier(0.3, -0.5, 0.7, 1.5)", "cubic-bezier(0, 0, 1, 1)", "steps(4, start)",
    "steps(4)", "steps(4, end)", "steps(3, jump-start)", "step-start", "step-end",
]

PAUSE = """<script>
(function () {
  var steps = %s;
  Object.keys(steps).forEach(function (name) {
    document.querySelectorAll('.' + name).forEach(function (el) {
      getComputedStyle(el).transform;
      el.style.cssText += ';' + steps[name];
    });
  });
  document.getAnimations().forEach(function (a) { a.pause(); a.currentTime = %g; });
})();
</script>"""

PROGRESS = """<!DOCTYPE html><html><body><pre id="out"></pre><script>
var timings = %s, out = {};
timings.forEach(function (t) {
  var effect = new KeyframeEffect(null, null, { duration: 1000, easing: t, fill: 'both' });
  var a = new Animation(effect, document.timeline);
  a.pause();
  var list = [];
  for (var i = 0; i < 200; i++) {
    a.currentTime = (i + 0.5) * 5;
    list.push(effect.getComputedTiming().progress);
  }
  out[t] = list;
});
document.getElementById('out').textContent = JSON.stringify(out);
</script></body></html>"""

CHROMIUM = [
    "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--hide-scrollbars", "--force-color-profile=srgb",
]


def page_html(folder):
    pages = folder / "package" / "pages" / "index"
    wxml = (pages / "index.wxml").read_text()
    wxml = re.sub(r'\s+animation="[^"]*"', "", wxml)
    wxml = re.sub(r"<view([^>]*)/>", r"<div\1></div>", wxml)
    wxml = wxml.replace("<view", "<div").replace("</view>", "</div>")
    wxss = (pages / "index.wxss").read_text()
    wxss = re.sub(r"(^|\})\s*page\s*\{", r"\1 html, body { margin: 0; ", wxss)
    return ('<!DOCTYPE html><html><head><meta charset="utf-8"><style>%s</style></head>'
            "<body>%s</body></html>" % (wxss, wxml))


def shots(folder):
    """(animation time in s, png name) for each "match" step of the driver."""
    out, at = [], None
    for step in json.loads((folder / "driver.json").read_text())["steps"]:
        if step.get("do") == "animTime":
            at = step.get("s")
        elif step.get("do") == "match" and at is not None:
            out.append((at, step["png"]))
    return out


def shoot(page, png, profile):
    cmd = CHROMIUM + [
        "--user-data-dir=" + profile, "--force-device-scale-factor=%d" % SCALE,
        "--window-size=%d,%d" % (WIDTH, HEIGHT), "--screenshot=" + str(png), page.as_uri(),
    ]
    res = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if res.returncode != 0 or not png.exists():
        raise RuntimeError("chromium failed for %s: %s" % (page, res.stderr[-2000:]))


def record_progress(tmp, profile):
    page = pathlib.Path(tmp) / "progress.html"
    page.write_text(PROGRESS % json.dumps(TIMINGS))
    res = subprocess.run(CHROMIUM + ["--user-data-dir=" + profile, "--dump-dom", page.as_uri()],
                         capture_output=True, text=True, timeout=120, check=True)
    text = re.search(r'<pre id="out">(.*?)</pre>', res.stdout, re.S).group(1)
    table = json.loads(text.replace("&amp;", "&"))
    target = FIXTURES / "anim_progress.json"
    lines = ["%s: %s" % (json.dumps(k), json.dumps(v)) for k, v in table.items()]
    target.write_text("{\n" + ",\n".join(lines) + "\n}\n")
    print("progress: %d timings x 200 instants" % len(table))


def main(argv):
    folders = [pathlib.Path(a) for a in argv] or sorted(
        p for p in FIXTURES.glob("anim_*") if p.is_dir())
    with tempfile.TemporaryDirectory() as tmp:
        profile = str(pathlib.Path(tmp) / "profile")
        for folder in folders:
            if not shots(folder):
                continue
            steps_file = folder / "steps.json"
            steps = json.loads(steps_file.read_text()) if steps_file.exists() else {}
            base = page_html(folder)
            for at, png in shots(folder):
                page = pathlib.Path(tmp) / ("%s-%g.html" % (folder.name, at))
                page.write_text(base.replace(
                    "</body>", PAUSE % (json.dumps(steps), at * 1000) + "</body>"))
                shoot(page, folder / png, profile)
            print("%s: recorded %d pictures" % (folder.name, len(shots(folder))))
        if not argv:
            record_progress(tmp, profile)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

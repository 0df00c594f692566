#!/usr/bin/env python3
"""Records Chromium's pictures of the box painting fixtures.

Usage: record.py [gallery.json ...]   (default: every tests/fixtures/box/*.json)

Each gallery (see tests/support/box_gallery/box_gallery.h) becomes a page 375 CSS px wide:
a box item is an absolutely placed border-box <div> with its inline CSS, a path item an
inline <svg> <path> at its place. Chromium shoots it at device scale 2 in sRGB, and the PNG
is written beside the JSON. The PNGs are committed so that tests never need a browser.
"""
import html
import json
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE.parent / "fixtures" / "box"
VIEWPORT = 375
SCALE = 2

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body {{ margin: 0; padding: 0; background: #fff; overflow: hidden; }}
div {{ position: absolute; box-sizing: border-box; }}
svg {{ position: absolute; overflow: visible; }}
</style></head><body>
{items}
</body></html>
"""


def item_html(item):
    if "path" in item:
        x, y = item.get("at", [0, 0])
        return ('<svg style="left:%gpx;top:%gpx" width="1" height="1">'
                '<path d="%s" fill="%s"/></svg>'
                % (x, y, html.escape(item["path"]), html.escape(item.get("fill", "black"))))
    x, y, w, h = item["box"]
    return ('<div style="left:%gpx;top:%gpx;width:%gpx;height:%gpx;%s"></div>'
            % (x, y, w, h, html.escape(item.get("style", ""))))


def shoot(page, png, height, profile):
    cmd = [
        "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + profile, "--hide-scrollbars", "--force-color-profile=srgb",
        "--force-device-scale-factor=%d" % SCALE, "--window-size=%d,%d" % (VIEWPORT, height),
        "--screenshot=" + str(png), page.as_uri(),
    ]
    res = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if res.returncode != 0 or not png.exists():
        raise RuntimeError("chromium failed for %s: %s" % (page, res.stderr[-2000:]))


def main(argv):
    files = [pathlib.Path(a) for a in argv] or sorted(FIXTURES.glob("*.json"))
    with tempfile.TemporaryDirectory() as tmp:
        profile = str(pathlib.Path(tmp) / "profile")
        for f in files:
            gallery = json.loads(f.read_text())
            page = pathlib.Path(tmp) / (f.stem + ".html")
            page.write_text(PAGE.format(items="\n".join(item_html(i) for i in gallery["items"])))
            shoot(page, f.with_suffix(".png"), int(gallery.get("height", 200)), profile)
            print("%s: recorded" % f.name)


if __name__ == "__main__":
    main(sys.argv[1:])

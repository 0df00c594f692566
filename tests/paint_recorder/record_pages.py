#!/usr/bin/env python3
"""Records Chromium's screenshots of the paint fixture pages.

Usage: record_pages.py <page_dump binary> [fixture folder ...]
       (default: every tests/fixtures/paint/*/ folder)

page_dump --html writes each page as HTML (every element a border-box flex column, rpx as
px, the engine's line heights written out). Chromium shows it in a 375 x 667 window at
device scale 2, scrolled to each offset of the folder's offsets.json, twice: as it is
(chromium-<offset>.png) and with every text transparent (chromium-<offset>-box.png). A
folder's scroll_views.json ({"id": [x, y]}) makes its scroll-views overflow boxes (children
unshrunk, no scroll bars) scrolled to those offsets, as the paint harness scrolls ours; its swipers.json
({"id": {"current", "drag", "count", "width", "circular"}}) makes those swipers clipped
flex tracks whose items stand where ours do at current + drag, at our whole-pixel snapped
offsets. The PNGs are committed so that tests never need a browser.
"""
import json
import math
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE.parent / "fixtures" / "paint"
WIDTH, HEIGHT, SCALE = 375, 667, 2

NO_TEXT = "<style>* { color: transparent !important; }</style>"
# The page scrolls inside a viewport-sized scroller: a scrolled window is not always
# repainted before headless Chromium takes its screenshot.
SCROLLER = ('<div id="zrv-scroller" style="display:block;position:absolute;left:0;top:0;'
            'width:%dpx;height:%dpx;overflow-y:scroll">' % (WIDTH, HEIGHT))
SCROLL = "<script>document.getElementById('zrv-scroller').scrollTop = %g;</script>"
SCROLL_VIEWS_STYLE = ('<style>[data-tag="scroll-view"] { overflow: hidden; }'
                      ' [data-tag="scroll-view"] > * { flex-shrink: 0; }</style>')
SCROLL_VIEW = ("<script>(function(){var e=document.getElementById(%s);"
               "e.scrollLeft=%g;e.scrollTop=%g;})();</script>")


def round_half_away(v):
    return math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)


def item_shift(index, slot, position, extent):
    """Device px an item moves from its place in the track, as our painter places it."""
    r = round_half_away(position)
    offset = extent * (slot - index - r)
    if position != r:
        offset += round_half_away((r - position) * extent)
    return offset


def swipers_style(folder):
    path = folder / "swipers.json"
    if not path.exists():
        return ""
    rules = []
    for key, s in json.loads(path.read_text()).items():
        position = s["current"] + s["drag"]
        count, extent = s["count"], s["width"] * SCALE
        sel = "#" + key
        rules.append("%s { flex-direction: row; overflow: hidden; }" % sel)
        rules.append('%s > [data-tag="swiper-item"] { flex: 0 0 100%%; }' % sel)
        for i in range(count):
            # A circular track shows each item at the slot nearest the position.
            slot = i
            if s.get("circular"):
                slot = min((i + count * k for k in range(-2, 3)),
                           key=lambda t: abs(t - position))
            rules.append("%s > :nth-child(%d) { transform: translateX(%gpx); }"
                         % (sel, i + 1, item_shift(i, slot, position, extent) / SCALE))
    return "<style>%s</style>" % " ".join(rules)


def scroll_views_script(folder):
    path = folder / "scroll_views.json"
    if not path.exists():
        return ""
    views = json.loads(path.read_text())
    return SCROLL_VIEWS_STYLE + "".join(
        SCROLL_VIEW % (json.dumps(key), x, y) for key, (x, y) in views.items())


def shoot(page, png, profile):
    cmd = [
        "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--user-data-dir=" + profile, "--hide-scrollbars", "--force-color-profile=srgb",
        "--force-device-scale-factor=%d" % SCALE, "--window-size=%d,%d" % (WIDTH, HEIGHT),
        "--screenshot=" + str(png), page.as_uri(),
    ]
    res = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if res.returncode != 0 or not png.exists():
        raise RuntimeError("chromium failed for %s: %s" % (page, res.stderr[-2000:]))


def main(argv):
    if not argv:
        print(__doc__)
        return 2
    page_dump = argv[0]
    folders = [pathlib.Path(a) for a in argv[1:]] or sorted(p for p in FIXTURES.iterdir() if p.is_dir())
    with tempfile.TemporaryDirectory() as tmp:
        profile = str(pathlib.Path(tmp) / "profile")
        for folder in folders:
            html = subprocess.run([page_dump, str(folder), "--html"], capture_output=True,
                                  text=True, check=True).stdout
            offsets = json.loads((folder / "offsets.json").read_text())
            for offset in offsets:
                for suffix, extra in (("", ""), ("-box", NO_TEXT)):
                    page = pathlib.Path(tmp) / ("%s-%g%s.html" % (folder.name, offset, suffix))
                    text = html.replace("<body>", "<body>" + SCROLLER, 1)
                    text = text.replace("</body>", "</div>" + extra + scroll_views_script(folder)
                                        + swipers_style(folder)
                                        + (SCROLL % offset) + "</body>")
                    page.write_text(text)
                    shoot(page, folder / ("chromium-%g%s.png" % (offset, suffix)), profile)
            print("%s: recorded %d offsets" % (folder.name, len(offsets)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

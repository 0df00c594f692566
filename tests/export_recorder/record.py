#!/usr/bin/env python3
"""Records what the export's browser check compares, so that reviewers see it without a browser.

Usage: record.py [--build DIR] [--out DIR]
  --build  the build folder holding zorv-export-html and zrv_run (default: build)
  --out    where the recording goes (default: tests/export_recorder/recorded)

It exports the export fixtures and tests/fixtures/apps/real_shop with zorv-export-html, then for
every page below, at 375 x 667 CSS px and ratio 2:
  - opens the exported page from file:// in headless Chromium (driven over DevTools on a pipe)
    and saves its screenshot as <package>/<page>.browser.png;
  - runs the same page in the engine through the C API's script runner (zrv_run) and saves its
    frame as <package>/<page>.engine.png;
  - lists the box of every element with an id on both sides (getBoundingClientRect in the
    browser, a selector query in the engine) in boxes.txt, marking each pair more than 1 px
    apart; tests/fixtures/export/box_differences.txt says why each marked pair differs.
It also records the interaction steps the browser check drives, on both sides where the engine
draws the result: the counter after one tap, the form after typing "ab" after its first
character, and (browser only: the engine's host draws it) the capsule menu's about box.
The recording is committed; run it again after a change to the export or to the engine's
layout and review the difference.
"""
import argparse
import base64
import fcntl
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
FIXTURES = ROOT / "tests" / "fixtures"
WIDTH, HEIGHT, RATIO = 375, 667, 2

PAGES = [
    ("counter", "pages/index/index"),
    ("counter", "pages/deep/nested/detail/detail"),
    ("counter", "pages/form/form"),
    ("counter", "pages/controls/controls"),
    ("tabbar_custom", "pages/a/a"),
    ("hostile", "pages/index/index"),
    ("real_shop", "pages/home/home"),
    ("real_shop", "pages/cart/cart"),
    ("real_shop", "pages/mine/mine"),
]


def package_dir(name):
    return FIXTURES / ("apps" if name == "real_shop" else "export") / name


class Chromium:
    """Headless Chromium on --remote-debugging-pipe: NUL-terminated JSON both ways."""

    def __init__(self, profile):
        to_chrome_r, self._out = os.pipe()
        self._in, from_chrome_w = os.pipe()

        def wire():
            # Moved out of the way first: either end may itself be fd 3 or 4.
            reads, writes = (fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_chrome_r,
                                                                            from_chrome_w))
            os.dup2(reads, 3)
            os.dup2(writes, 4)

        self._proc = subprocess.Popen(
            ["chromium", "--headless", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--hide-scrollbars", "--remote-debugging-pipe", "--user-data-dir=" + str(profile)]
            + (["--no-sandbox"] if os.geteuid() == 0 else []) + ["about:blank"],
            preexec_fn=wire, close_fds=False, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self._buffer = b""
        self._id = 0
        self._session = None

    def close(self):
        self._proc.terminate()
        self._proc.wait()
        os.close(self._out)
        os.close(self._in)

    def _read(self):
        while b"\0" not in self._buffer:
            chunk = os.read(self._in, 1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed the pipe")
            self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=True):
        self._id += 1
        message = {"id": self._id, "method": method, "params": params or {}}
        if session and self._session:
            message["sessionId"] = self._session
        os.write(self._out, json.dumps(message).encode() + b"\0")
        while True:
            answer = self._read()
            if answer.get("id") == self._id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})

    def eval(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True})
        return result.get("result", {}).get("value")

    def wait_for(self, expression, done=lambda v: bool(v), limit=5.0):
        end = time.monotonic() + limit
        value = self.eval(expression)
        while not done(value) and time.monotonic() < end:
            time.sleep(0.02)
            value = self.eval(expression)
        return value

    def open(self, url):
        target = self.call("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.call("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, session=False)
        self._session = attached["sessionId"]
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": RATIO, "mobile": False})
        self.call("Page.navigate", {"url": url})
        self.wait_for("document.readyState === 'complete'")
        self.eval("document.fonts.ready.then(function(){return 1;})")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        path.write_bytes(base64.b64decode(data))

    def boxes(self):
        return json.loads(self.eval(
            "JSON.stringify(Array.from(document.querySelectorAll('#app [id]')).map(function(e){"
            "var r=e.getBoundingClientRect();return [e.id,r.left,r.top,r.width,r.height];}))"))

    def click(self, selector):
        centre = self.wait_for(
            "(function(){var e=document.querySelector(%s);if(!e)return null;var r=e."
            "getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()"
            % json.dumps(selector))
        if not centre:
            raise RuntimeError("no element " + selector)
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", {"type": kind, "x": centre[0], "y": centre[1],
                                                   "button": "left", "clickCount": 1})


class Engine:
    """The C API's script runner over one package: a script in, JSON lines out."""

    def __init__(self, runner, scratch):
        self._runner = runner
        self._scratch = scratch
        self._runs = 0

    def run(self, package, commands, options=""):
        self._runs += 1
        script = self._scratch / ("run-%d.zrv" % self._runs)
        script.write_text("create %s %d %d %d %s\n%s"
                          % (package_dir(package), WIDTH, HEIGHT, RATIO, options, commands))
        done = subprocess.run([str(self._runner), str(script)], capture_output=True, text=True,
                              timeout=120)
        lines = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
        if done.returncode != 0:
            raise RuntimeError("zrv_run %s: %s" % (package, [l for l in lines if "error" in l]))
        return lines

    @staticmethod
    def evals(lines):
        return [line["eval"] for line in lines if "eval" in line]


def open_page(route):
    return "launch %s\npump 1000\nsettle 3000\n" % route


def query_boxes(ids):
    return ("eval (function(){var q=wx.createSelectorQuery();%s.forEach(function(id){"
            "q.select('#'+id).boundingClientRect()});q.exec(function(r){globalThis.__boxes=r});"
            "return 'sent'})()\nawait 3000 globalThis.__boxes !== undefined\n"
            "eval JSON.stringify(globalThis.__boxes.map(function(b){return b&&[b.id,b.left,"
            "b.top,b.width,b.height]}))\n" % json.dumps(ids))


def tap_centre(box):
    x, y = box[1] + box[3] / 2, box[2] + box[4] / 2
    return "pointer down %g %g\npointer up %g %g\n" % (x, y, x, y)


def box_text(box):
    return "—" if box is None else "%g,%g %gx%g" % tuple(round(v, 2) for v in box[1:5])


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--out", default=str(HERE / "recorded"))
    args = parser.parse_args(argv)
    build = pathlib.Path(args.build).resolve()
    exporter = build / "engine" / "compiler" / "zorv-export-html"
    runner = build / "tests" / "ffi" / "zrv_run"
    for tool in (exporter, runner):
        if not tool.exists():
            sys.exit("missing %s: build the targets zorv_export_html and zrv_run first" % tool)
    if not shutil.which("chromium"):
        sys.exit("chromium is not installed (Debian: apt-get install chromium)")
    out = pathlib.Path(args.out).resolve()

    with tempfile.TemporaryDirectory(prefix="zrv-export-record-") as tmp:
        tmp = pathlib.Path(tmp)
        exported = tmp / "exported"
        for package in sorted({p for p, _ in PAGES}):
            subprocess.run([str(exporter), str(package_dir(package)), str(exported / package)],
                           check=True, stderr=subprocess.DEVNULL)
        if out.exists():
            shutil.rmtree(out)
        engine = Engine(runner, tmp)
        browser = Chromium(tmp / "profile")
        report = ["# Boxes of every element with an id: the exported page in Chromium beside the",
                  "# engine's layout of the same page (left,top widthxheight in CSS px); \"!\"",
                  "# marks a pair more than 1 px apart (reasons: tests/fixtures/export/",
                  "# box_differences.txt). Written by tests/export_recorder/record.py.", ""]
        try:
            for package, route in PAGES:
                folder = out / package
                folder.mkdir(parents=True, exist_ok=True)
                stem = route.replace("/", "_")
                browser.open((exported / package / (route + ".html")).as_uri())
                browser.screenshot(folder / (stem + ".browser.png"))
                ours = browser.boxes()
                lines = engine.run(package, open_page(route) + query_boxes([b[0] for b in ours])
                                   + "dump %s\n" % (folder / (stem + ".engine.png")))
                theirs = json.loads(Engine.evals(lines)[-1]) if ours else []
                report.append("%s/%s" % (package, route))
                for b, e in zip(ours, theirs):
                    apart = e is None or any(abs(b[k] - e[k]) > 1 for k in range(1, 5))
                    report.append("  %s #%s  browser %s  engine %s"
                                  % ("!" if apart else " ", b[0], box_text(b), box_text(e)))
                report.append("")
                print("%s/%s: %d boxes" % (package, route, len(ours)))

            steps = out / "steps"
            steps.mkdir(parents=True, exist_ok=True)
            # One tap on the counter's button.
            browser.open((exported / "counter/pages/index/index.html").as_uri())
            browser.click("#inc")
            browser.wait_for("document.querySelector('#count').textContent === '1'")
            browser.screenshot(steps / "counter_tap.browser.png")
            lines = engine.run("counter", open_page("pages/index/index") + query_boxes(["inc"]))
            inc = json.loads(Engine.evals(lines)[-1])[0]
            engine.run("counter", open_page("pages/index/index") + tap_centre(inc)
                       + "settle 3000\ndump %s\n" % (steps / "counter_tap.engine.png"))
            # The capsule's menu on the page with custom navigation.
            browser.open((exported / "counter/pages/deep/nested/detail/detail.html").as_uri()
                         + "?id=7&from=index")
            browser.click("[data-wx-capsule] [data-act=menu]")
            browser.wait_for("!!document.querySelector('.wxmodal-title')")
            browser.screenshot(steps / "capsule_about.browser.png")
            # "ab" typed after the first character of the bound field.
            browser.open((exported / "counter/pages/form/form.html").as_uri())
            browser.eval("var i=document.querySelector('#name');i.focus();i.setSelectionRange(1,1);")
            for text in ("a", "b"):
                browser.call("Input.insertText", {"text": text})
            browser.wait_for("getCurrentPages()[0].data.name === '小ab明'")
            browser.screenshot(steps / "form_typed.browser.png")
            lines = engine.run("counter", open_page("pages/form/form") + query_boxes(["name"]))
            name = json.loads(Engine.evals(lines)[-1])[0]
            # A focused field's caret keeps the engine ticking: paced by hand, not "settle".
            pumps = ["pump %d\n" % (100000 + 16 * i) for i in range(8)]
            engine.run("counter", open_page("pages/form/form") + tap_centre(name)
                       + "".join(pumps[:3]) + "key home\nkey right\ntext a\ntext b\n"
                       + "".join(pumps[3:]) + "dump %s\n" % (steps / "form_typed.engine.png"))
            print("steps: counter_tap, capsule_about, form_typed")
        finally:
            browser.close()
        (out / "boxes.txt").write_text("\n".join(report))


if __name__ == "__main__":
    main(sys.argv[1:])

"""A small driver of headless Chromium through its DevTools protocol over
--remote-debugging-pipe (JSON messages separated by NUL bytes on fds 3 and
4), with the standard library only. Used by the gateway's browser test and
by the README's screenshot script.

    with Browser(profile_dir) as b:
        b.go("http://127.0.0.1:8080/")
        b.js("document.title")
        b.click("#login")          # and wait for the page it loads
"""
import json
import os
import select
import shutil
import subprocess
import time


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class BrowserError(Exception):
    pass


class Browser:
    def __init__(self, profile, width=1100, height=800, timeout=20):
        self.timeout = timeout
        exe = find_chromium()
        if not exe:
            raise BrowserError("no chromium found")
        cmd_r, self._cmd_w = os.pipe()
        self._res_r, res_w = os.pipe()

        def child_fds():
            # Through fresh copies: either pipe end may itself be fd 3 or 4.
            a, b = os.dup(cmd_r), os.dup(res_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        args = [exe, "--headless=new", "--remote-debugging-pipe", "--user-data-dir=" + profile,
                "--no-first-run", "--no-default-browser-check", "--disable-gpu",
                "--disable-extensions", "--disable-background-networking", "--disable-sync",
                "--window-size=%d,%d" % (width, height), "--hide-scrollbars", "about:blank"]
        # Root cannot run the browser's sandbox.
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.proc = subprocess.Popen(args, preexec_fn=child_fds, pass_fds=(3, 4),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(cmd_r)
        os.close(res_w)
        self._buf = b""
        self._next_id = 0
        self._events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=True)
        self.call("Runtime.enable", session=True)
        # The window's size includes what a window around the page would
        # take; the page itself gets exactly this size.
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False},
                  session=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.proc.poll() is None:
            try:
                self._send({"id": 0, "method": "Browser.close"})
            except OSError:
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        for fd in (self._cmd_w, self._res_r):
            try:
                os.close(fd)
            except OSError:
                pass

    # ---- the protocol ----

    def _send(self, msg):
        data = json.dumps(msg).encode() + b"\0"
        while data:
            n = os.write(self._cmd_w, data)
            data = data[n:]

    def _read(self, deadline):
        while b"\0" not in self._buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise BrowserError("the browser did not answer in time")
            ready, _, _ = select.select([self._res_r], [], [], left)
            if ready:
                chunk = os.read(self._res_r, 1 << 20)
                if not chunk:
                    raise BrowserError("the browser went away")
                self._buf += chunk
        msg, self._buf = self._buf.split(b"\0", 1)
        return json.loads(msg)

    def call(self, method, params=None, session=False):
        self._next_id += 1
        msg = {"id": self._next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = self.session
        self._send(msg)
        deadline = time.monotonic() + self.timeout
        while True:
            m = self._read(deadline)
            if m.get("id") == self._next_id:
                if "error" in m:
                    raise BrowserError("%s: %s" % (method, m["error"]))
                return m.get("result", {})
            if "method" in m:
                self._events.append(m)

    def wait_event(self, method, timeout=None):
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            for i, e in enumerate(self._events):
                if e["method"] == method:
                    del self._events[i]
                    return e.get("params", {})
            m = self._read(deadline)
            if "method" in m:
                self._events.append(m)

    # ---- pages ----

    def js(self, expression):
        """The value of a script expression in the page (promises awaited)."""
        r = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                           "awaitPromise": True}, session=True)
        if "exceptionDetails" in r:
            raise BrowserError("script failed: %s: %s" % (expression, r["exceptionDetails"]))
        return r["result"].get("value")

    def _loads(self, action):
        self._events = [e for e in self._events if e["method"] != "Page.loadEventFired"]
        action()
        self.wait_event("Page.loadEventFired")

    def go(self, url):
        self._loads(lambda: self.call("Page.navigate", {"url": url}, session=True))

    def click(self, selector, loads=True):
        expr = "document.querySelector(%s).click()" % json.dumps(selector)
        if loads:
            self._loads(lambda: self.js(expr))
        else:
            self.js(expr)

    def fill(self, selector, value):
        self.js("document.querySelector(%s).value = %s" % (json.dumps(selector), json.dumps(value)))

    def text(self, selector):
        return self.js("(function(e){return e ? e.textContent : null})(document.querySelector(%s))"
                       % json.dumps(selector))

    def wait_for(self, expression, timeout=None):
        deadline = time.monotonic() + (timeout or self.timeout)
        while time.monotonic() < deadline:
            if self.js(expression):
                return True
            time.sleep(0.1)
        raise BrowserError("never true: " + expression)

    def screenshot(self, path):
        import base64
        r = self.call("Page.captureScreenshot", {"format": "png"}, session=True)
        with open(path, "wb") as f:
            f.write(base64.b64decode(r["data"]))

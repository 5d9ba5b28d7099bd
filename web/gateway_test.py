#!/usr/bin/env python3
"""The web gateway under many users, lost server connections, slow clients
and forged posts, against a real server and drusk-web on loopback (plain
HTTP, no browser):

1. forged posts: a log-in from another site, or without the log-in page's
   token, is refused; the real form logs in;
2. many users: SESSIONS browser sessions (default 50) log in and, for
   SOAK_SEC seconds (default 20), search their own word, page a shared
   search, open a document and now and then print; every page must hold its
   own session's hits and nothing is lost;
3. lost connections: the server connection processes of some sessions are
   killed, sent SIGHUP, or left to idle out; each of those sessions gets a
   page asking for a new log-in, the others go on, and the gateway still
   stops on SIGTERM;
4. slow clients: 20 clients that send a header line every 1.5 s do not
   delay a normal request and are cut off at the arrival deadline; a full
   queue answers 503 at once.
The gateway's log must hold no sanitizer report (run it on an ASan or a
TSan build: scripts/test.sh --tsan).

    gateway_test.py BUILD_DIR
"""
import http.client
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webstack  # noqa: E402

SESSIONS = int(os.environ.get("SESSIONS", "50"))
SOAK_SEC = float(os.environ.get("SOAK_SEC", "20"))
DOCS = 60


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def make_base(build, t):
    """DOCS notes: note i holds the word "tokI" of its own and the shared
    word "common"."""
    root, data = os.path.join(t, "root"), os.path.join(t, "data")
    webstack.mirror_root(os.path.join(build, "root"), root)
    notes = os.path.join(t, "docs/notes")
    for d in (data, notes):
        os.makedirs(d, exist_ok=True)
    for i in range(DOCS):
        with open(os.path.join(notes, "note%02d.txt" % i), "w") as f:
            f.write("Doc %d\n\ncommon words and tok%d of its own.\n" % (i, i))
    with open(os.path.join(data, "drusktree"), "w") as f:
        f.write("0|Notes|x|y|notes\n")
    env = dict(os.environ, YM_ROOT=root)
    subprocess.run([os.path.join(build, "bin/ftindex"), "-q", "-s", data, "-n", "notes", "-d",
                    notes], env=env, check=True)
    return data, root


class Browser:
    """One browser session: its cookies, and requests with a deadline;
    https when the URL says so, trusting the authority in cafile."""

    def __init__(self, url, timeout=60, cafile=None):
        u = urllib.parse.urlparse(url)
        self.host, self.port = u.hostname, u.port
        self.https = u.scheme == "https"
        self.cafile = cafile
        self.cookies = {}
        self.timeout = timeout

    def request(self, method, path, form=None, headers=None):
        if self.https:
            import ssl
            ctx = ssl.create_default_context(cafile=self.cafile)
            c = http.client.HTTPSConnection(self.host, self.port, timeout=self.timeout,
                                            context=ctx)
        else:
            c = http.client.HTTPConnection(self.host, self.port, timeout=self.timeout)
        h = {"Host": "%s:%d" % (self.host, self.port)}
        if self.cookies:
            h["Cookie"] = "; ".join("%s=%s" % kv for kv in self.cookies.items())
        body = None
        if form is not None:
            body = urllib.parse.urlencode(form)
            h["Content-Type"] = "application/x-www-form-urlencoded"
        h.update(headers or {})
        c.request(method, path, body, h)
        r = c.getresponse()
        text = r.read().decode("utf-8", "replace")
        for k, v in r.getheaders():
            if k.lower() == "set-cookie":
                name, value = v.split(";", 1)[0].split("=", 1)
                if "Max-Age=0" in v:
                    self.cookies.pop(name, None)
                else:
                    self.cookies[name] = value
        c.close()
        return r.status, text

    def get(self, path):
        return self.request("GET", path)

    def login(self, user="jo", headers=None, password=""):
        st, page = self.get("/")
        m = re.search(r'name="token" value="([0-9a-f]+)"', page)
        check(st == 200 and m, "the log-in page has a token: %d %s" % (st, page[:200]))
        return self.request("POST", "/login", {"token": m.group(1), "user": user, "group": "staff",
                                               "groupid": "50", "password": password},
                            dict({"Sec-Fetch-Site": "same-origin"}, **(headers or {})))


def titles(page):
    return re.findall(r">Doc (\d+)<", page)


def logged_in(b):
    st, page = b.get("/")
    return st == 200 and "Logged in as" in page


def test_forged_posts(url):
    b = Browser(url)
    st, _ = b.login(headers={"Sec-Fetch-Site": "cross-site"})
    check(st == 403 and not logged_in(b), "a cross-site log-in is refused: %d" % st)
    b = Browser(url)
    st, _ = b.login(headers={"Sec-Fetch-Site": "", "Origin": "http://evil.example"})
    check(st == 403 and not logged_in(b), "a log-in from another origin is refused: %d" % st)
    b = Browser(url)
    st, _ = b.request("POST", "/login", {"user": "jo", "group": "staff"},
                      {"Sec-Fetch-Site": "same-origin"})
    check(st == 403 and not logged_in(b), "a log-in without the page's token is refused: %d" % st)
    b = Browser(url)
    b.get("/")
    st, _ = b.request("POST", "/login", {"token": "0" * 32, "user": "jo"},
                      {"Sec-Fetch-Site": "same-origin"})
    check(st == 403 and not logged_in(b), "a log-in with another token is refused: %d" % st)
    b = Browser(url)
    st, _ = b.login()
    check(st == 303 and logged_in(b), "the real form logs in: %d" % st)
    print("ok: forged posts refused, the real form logs in")


def session_loop(url, i, deadline, errors, counts):
    try:
        b = Browser(url)
        st, _ = b.login()
        check(st == 303, "session %d: log-in %d" % (i, st))
        rounds = 0
        while time.monotonic() < deadline:
            word = "tok%d" % (i % DOCS)
            st, page = b.get("/search?q=" + word)
            check(st == 200 and titles(page) == [str(i % DOCS)],
                  "session %d: its own hit for %s, got %d %s" % (i, word, st, titles(page)))
            st, page = b.get("/search?q=common&page=%d" % (1 + rounds % 3))
            got = titles(page)
            check(st == 200 and len(got) == 20 and len(set(got)) == 20,
                  "session %d: a page of 20 shared hits, got %d %s" % (i, st, got))
            st, page = b.get("/search?q=" + word)
            st, page = b.get("/doc?n=1")
            check(st == 200 and ("Doc %d" % (i % DOCS)) in page and
                  ("tok%d" % (i % DOCS)) in page,
                  "session %d: its document, got %d" % (i, st))
            if rounds % 5 == 4:
                csrf = re.search(r'name="csrf" value="([0-9a-f]+)"', page).group(1)
                st, page = b.request("POST", "/action", {"n": "1", "csrf": csrf,
                                                         "action": "print"},
                                     {"Sec-Fetch-Site": "same-origin"})
                check(st == 200 and 'id="done"' in page, "session %d: print %d" % (i, st))
            rounds += 1
        counts[i] = rounds
    except Exception as e:  # noqa: BLE001 - every failure is reported
        errors.append("session %d: %s" % (i, e))


def test_many_users(url):
    errors, counts = [], [0] * SESSIONS
    deadline = time.monotonic() + SOAK_SEC
    threads = [threading.Thread(target=session_loop, args=(url, i, deadline, errors, counts))
               for i in range(SESSIONS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(SOAK_SEC + 300)
    check(not any(t.is_alive() for t in threads), "every session ends")
    check(not errors, "%d sessions failed; first: %s" % (len(errors), errors[:3]))
    print("ok: %d sessions for %.0f s, %d rounds, every page its own" %
          (SESSIONS, SOAK_SEC, sum(counts)))


def connection_pids(server_pid):
    pids = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % d) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat.rsplit(")", 1)[1].split()
        if int(fields[1]) == server_pid and fields[0] != "Z":
            pids.append(int(d))
    return set(pids)


def asked_to_log_in(b, what):
    st, page = b.get("/search?q=tok1")
    check(st == 502 and "log in again" in page and 'name="token"' in page,
          "%s: a new log-in page, got %d %s" % (what, st, page[-300:]))
    check(not logged_in(b), "%s: the session has ended" % what)


def test_lost_connections(stack):
    for how in ("killed", "sent SIGHUP"):
        before = connection_pids(stack.server_pid)
        victims = [Browser(stack.url) for _ in range(10)]
        for b in victims:
            check(b.login()[0] == 303, "log-in")
        pids = connection_pids(stack.server_pid) - before
        check(len(pids) >= 10, "one connection process a session: %s" % pids)
        others = [Browser(stack.url) for _ in range(3)]
        for b in others:
            check(b.login()[0] == 303, "log-in")
        for p in pids:
            os.kill(p, signal.SIGKILL if how == "killed" else signal.SIGHUP)
        time.sleep(0.5)
        errors = []

        def victim(b):
            try:
                asked_to_log_in(b, how)
            except AssertionError as e:
                errors.append(str(e))
        ts = [threading.Thread(target=victim, args=(b,)) for b in victims]
        for t in ts:
            t.start()
        for t in ts:
            t.join(120)
        check(not errors, errors[:2])
        for b in others:
            st, page = b.get("/search?q=tok2")
            check(st == 200 and titles(page) == ["2"], "the others go on after %s" % how)
        print("ok: 10 sessions whose connection processes were %s log in again" % how)


def test_idle_out(build, data, root, t):
    with webstack.Stack(build, data, root, t, server_env={"YM_IDLE_TIMEOUT": "2"}) as st:
        b = Browser(st.url)
        check(b.login()[0] == 303, "log-in")
        time.sleep(3.5)
        asked_to_log_in(b, "idled out")
        check(Browser(st.url).login()[0] == 303, "a new log-in works")
    print("ok: a session whose connection idled out logs in again")


def slow_client(url, stop, closed):
    """Sends a request's header lines one every 1.5 s until stopped; notes
    when the gateway closes the connection (or answers it)."""
    import select
    u = urllib.parse.urlparse(url)
    s = socket.create_connection((u.hostname, u.port), timeout=30)
    try:
        s.sendall(b"GET /static/app.css HTTP/1.1\r\nHost: x\r\n")
        while not stop.is_set():
            ready, _, _ = select.select([s], [], [], 1.5)
            if ready:
                s.recv(4096)
                closed.append(time.monotonic())
                break
            s.sendall(b"X-Slow: 1\r\n")
    except OSError:
        closed.append(time.monotonic())
    s.close()


def test_slow_clients(build, data, root, t):
    with webstack.Stack(build, data, root, t, web_args=["--arrival", "4"]) as st:
        stop, closed = threading.Event(), []
        start = time.monotonic()
        ts = [threading.Thread(target=slow_client, args=(st.url, stop, closed))
              for _ in range(20)]
        for th in ts:
            th.start()
        time.sleep(2)
        b = Browser(st.url, timeout=10)
        t0 = time.monotonic()
        status, _ = b.get("/static/app.css")
        waited = time.monotonic() - t0
        check(status == 200 and waited < 1,
              "20 slow clients do not delay a normal request: %s after %.1f s" % (status, waited))
        time.sleep(5)
        stop.set()
        for th in ts:
            th.join(30)
        cut = [c - start for c in closed]
        check(len(cut) == 20 and max(cut) < 8,
              "slow clients are cut off at the arrival deadline: %s" % cut)
    check_log(t)
    with webstack.Stack(build, data, root, t,
                        web_args=["--threads", "2", "--queue", "1", "--arrival", "4"]) as st:
        stop, closed = threading.Event(), []
        ts = [threading.Thread(target=slow_client, args=(st.url, stop, closed))
              for _ in range(3)]
        for th in ts:
            th.start()
        time.sleep(1)
        t0 = time.monotonic()
        status, _ = Browser(st.url, timeout=10).get("/static/app.css")
        check(status == 503 and time.monotonic() - t0 < 1,
              "beyond the queue a request is answered 503 at once: %s" % status)
        stop.set()
        for th in ts:
            th.join(30)
    check_log(t)
    print("ok: 20 slow clients: normal request in %.2f s, all cut off by %.1f s; "
          "a full queue answers 503" % (waited, max(cut)))


def make_certificates(d):
    """A test authority and a certificate for localhost and 127.0.0.1."""
    with open(os.path.join(d, "leaf.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n")
    key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
    subprocess.run(
        "openssl req -x509 %s -keyout ca.key -out ca.pem -days 2 -subj /CN=TestAuthority && "
        "openssl req %s -keyout srv.key -out srv.csr -subj /CN=localhost && "
        "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem "
        "-days 2 -extfile leaf.ext" % (key, key),
        shell=True, cwd=d, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def test_tls(build, data, root, t):
    """The gateway speaks TLS to a server that wants it and serves HTTPS."""
    certs = os.path.join(t, "certs")
    os.makedirs(certs, exist_ok=True)
    make_certificates(certs)
    pem = lambda n: os.path.join(certs, n)  # noqa: E731
    with webstack.Stack(build, data, root, t,
                        server_env={"YM_TLS_CERT": pem("srv.pem"), "YM_TLS_KEY": pem("srv.key")},
                        web_args=["--server-tls", "--ca", pem("ca.pem"), "--cert", pem("srv.pem"),
                                  "--key", pem("srv.key")]) as st:
        check(st.url.startswith("https://"), "served over HTTPS: %s" % st.url)
        b = Browser(st.url, cafile=pem("ca.pem"))
        check(b.login()[0] == 303, "log-in through HTTPS and TLS")
        status, page = b.get("/search?q=tok7")
        check(status == 200 and titles(page) == ["7"], "a search through TLS")
    check_log(t)
    with webstack.Stack(build, data, root, t,
                        server_env={"YM_TLS_CERT": pem("srv.pem"), "YM_TLS_KEY": pem("srv.key")}) as st:
        b = Browser(st.url)
        status, page = b.login()
        check(status == 502 and "does not answer as a knowledge-base server" in page,
              "a plain gateway cannot log in to a TLS server: %d" % status)
    check_log(t)
    print("ok: HTTPS pages, TLS to the server")


def check_log(t):
    with open(os.path.join(t, "drusk-web.log")) as f:
        log = f.read()
    check("ERROR: " not in log and "WARNING: ThreadSanitizer" not in log and
          "runtime error" not in log,
          "no sanitizer report in the gateway's log:\n" + log[-3000:])


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as t:
        try:
            return run(build, t)
        except Exception:
            for name in ("drusk-web.log", "ymsvr.log"):
                path = os.path.join(t, name)
                if os.path.exists(path):
                    with open(path, errors="replace") as f:
                        print("---- %s (end) ----\n%s" % (name, f.read()[-6000:]))
            raise


def run(build, t):
    if True:
        data, root = make_base(build, t)
        with webstack.Stack(build, data, root, t,
                            web_args=["--max-sessions", str(SESSIONS + 40)]) as stack:
            test_forged_posts(stack.url)
            test_many_users(stack.url)
            test_lost_connections(stack)
            web = stack.procs[-1]
            web.send_signal(signal.SIGTERM)
            check(web.wait(20) == 0, "the gateway stops on SIGTERM")
        check_log(t)
        test_idle_out(build, data, root, t)
        check_log(t)
        test_slow_clients(build, data, root, t)
        test_tls(build, data, root, t)
    print("gateway test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

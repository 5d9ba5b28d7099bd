#!/usr/bin/env python3
"""The web gateway in a real browser: headless Chromium driven through its
DevTools protocol against a real server and drusk-web on loopback. Logs in,
searches, pages, opens a hit and steps through its highlighted words, opens
an image, prints and finds the job in the spool folder, and shows that a
document holding <script> is text. Skips (status 77) when there is no
Chromium.

    browser_test.py BUILD_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import webstack  # noqa: E402

SKIP = 77


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def make_base(build, t):
    """A knowledge base of 25 notes that mention wombats, one note holding a
    script, and a picture."""
    root, data = os.path.join(t, "root"), os.path.join(t, "data")
    webstack.mirror_root(os.path.join(build, "root"), root)
    notes, pics = os.path.join(t, "docs/notes"), os.path.join(t, "docs/pics")
    for d in (data, notes, pics):
        os.makedirs(d, exist_ok=True)
    for i in range(1, 26):
        with open(os.path.join(notes, "note%02d.txt" % i), "w") as f:
            f.write("Note %d on wombats\n\nThe wombat digs. Every wombat sleeps by day.\n" % i)
    with open(os.path.join(notes, "markup.txt"), "w") as f:
        f.write("Markup test\n\nscriptdoc <script>window.pwned = 1;</script> "
                "<img src=x onerror=\"window.pwned = 2\"> & done\n")
    subprocess.run([os.path.join(build, "bin/png2rgb"), "-r", "-t", "160x120",
                    os.path.join(pics, "card.rgb")], check=True)
    with open(os.path.join(t, "pics.cat"), "w") as f:
        f.write("file\ttype\ttitle\ncard.rgb\t11\tPicture: colour test card\n")
    with open(os.path.join(data, "drusktree"), "w") as f:
        f.write("0|Notes|x|y|notes\n0|Pictures|x|y|pics\n")
    env = dict(os.environ, YM_ROOT=root)
    ftindex = os.path.join(build, "bin/ftindex")
    subprocess.run([ftindex, "-q", "-s", data, "-n", "notes", "-d", notes], env=env, check=True)
    subprocess.run([ftindex, "-q", "-s", data, "-n", "pics", "-d", pics, "-c",
                    os.path.join(t, "pics.cat")], env=env, check=True)
    return data, root


def login(b, url):
    b.go(url)
    b.fill("#user", "jo")
    b.fill("#group", "staff")
    b.fill("#groupid", "50")
    b.click("#login")
    check("Logged in as jo" in b.text("header"), "logged in: %s" % b.text("body"))


def search(b, words, db=""):
    b.fill("#q", words)
    b.js("document.querySelector('#db').value = %s" % json.dumps(db))
    b.click("#search")


def run(build, t):
    data, root = make_base(build, t)
    with webstack.Stack(build, data, root, t) as stack, \
            cdp.Browser(os.path.join(t, "profile")) as b:
        # Every page carries the policy; a page without a session asks for
        # a login.
        with urllib.request.urlopen(stack.url) as r:
            csp = r.headers["Content-Security-Policy"]
            check("script-src 'self'" in csp and "default-src 'none'" in csp, "policy: %s" % csp)
            check(b'id="login"' in r.read(), "login form")

        login(b, stack.url)

        # Search and page.
        search(b, "wombat")
        check(b.text("#count") == "hits 1-20 of 25", "first page: %s" % b.text("#count"))
        check(b.js("document.querySelectorAll('#hits tbody tr').length") == 20, "20 rows")
        first_titles = b.js("[...document.querySelectorAll('a.hit')].map(a => a.textContent)")
        check(all("wombats" in x for x in first_titles), "titles: %s" % first_titles)
        contexts = b.js("[...document.querySelectorAll('#hits .context')].map(d => d.textContent)")
        check(len(contexts) == 20 and all("wombat" in c.lower() for c in contexts),
              "context lines: %s" % contexts[:3])
        b.click("#next")
        check(b.text("#count") == "hits 21-25 of 25", "second page: %s" % b.text("#count"))
        check(b.js("document.querySelectorAll('#hits tbody tr').length") == 5, "5 rows")
        check(b.js("document.querySelector('#hits tbody td.num').textContent") == "21",
              "numbers go on")
        for cell in ("Database", "Date", "Relevance"):
            check(cell in b.text("#hits thead"), "column " + cell)
        check(b.js("document.querySelector('#hits tbody tr').cells[2].textContent") == "notes",
              "database column")
        check(b.js("document.querySelector('#hits tbody tr').cells[4].textContent").endswith("%"),
              "relevance as a share of the best hit")

        # Open a hit: its words are highlighted, and "next mark" steps on.
        b.click("a.hit")
        marks = b.js("[...document.querySelectorAll('#doc mark.hit')].map(m => m.textContent)")
        check(marks == ["wombat", "wombat"], "marks: %s" % marks)
        b.click("#next-mark", loads=False)
        check(b.js("document.getElementById('mark1').classList.contains('current')"), "mark 1")
        b.click("#next-mark", loads=False)
        check(b.text("#mark-status") == "mark 2 of 2", "status: %s" % b.text("#mark-status"))
        check(not b.js("document.getElementById('mark1').classList.contains('current')"),
              "one current mark")

        # Print it: the job lands in the root's spool folder.
        b.fill("#print-form input[name=printer]", "laser")
        b.click("#print")
        check(b.text("#done") == "Sent to the printer laser.", "print: %s" % b.text("main"))
        spool = os.path.join(root, "var/spool/lp")
        jobs = sorted(os.listdir(spool)) if os.path.isdir(spool) else []
        check(jobs == ["laser-1"], "print jobs: %s" % jobs)
        with open(os.path.join(spool, "laser-1/data.1"), errors="replace") as f:
            check("wombat" in f.read(), "the job holds the text")
        # A copy to a relative path is refused with the reason.
        b.click("#back")
        b.fill("#copy-form input[name=target]", "relative/path")
        b.click("#copy")
        check("must be an absolute path" in b.text("#error"), "copy: %s" % b.text("main"))
        # One the server refuses: its reason reaches the page.
        b.click("#back")
        b.fill("#copy-form input[name=target]", "/etc/ymsvr-web-test")
        b.click("#copy")
        check("copies may not go to /etc/ymsvr-web-test" in b.text("#error"), "copy: %s" % b.text("main"))
        check(not os.path.exists("/etc/ymsvr-web-test"), "nothing written to /etc")

        # An image: shown as a PNG of the picture's size.
        b.go(stack.url)
        search(b, "picture", "pics")
        check(b.text("#count") == "hits 1-1 of 1", "pictures: %s" % b.text("main"))
        b.click("a.hit")
        b.wait_for("document.getElementById('image') && document.getElementById('image').complete")
        size = b.js("[document.getElementById('image').naturalWidth,"
                    " document.getElementById('image').naturalHeight]")
        check(size == [160, 120], "image size: %s" % size)

        # A document holding markup shows it as text and runs nothing.
        b.go(stack.url)
        search(b, "scriptdoc")
        b.click("a.hit")
        text = b.text("#doc")
        check("<script>window.pwned = 1;</script>" in text and "<img src=x" in text,
              "markup as text: %r" % text)
        check(b.js("document.querySelectorAll('#doc script, #doc img').length") == 0,
              "no elements from the document")
        check(b.js("typeof window.pwned") == "undefined", "nothing ran")

        # Logging out ends the session: the search page asks for a login.
        b.click("#logout")
        b.go(stack.url + "search?q=wombat")
        check(b.js("!!document.getElementById('login')"), "logged out")


def main():
    build = os.path.abspath(sys.argv[1])
    if not cdp.find_chromium():
        print("SKIP: Chromium is not installed (scripts/setup.sh --browser installs it)")
        return SKIP
    t = tempfile.mkdtemp(prefix="drusk-web-test.")
    try:
        run(build, t)
    except (AssertionError, cdp.BrowserError, RuntimeError) as e:
        print("FAIL: %s" % e, file=sys.stderr)
        for log in ("ymsvr.log", "drusk-web.log"):
            p = os.path.join(t, log)
            if os.path.exists(p):
                with open(p, errors="replace") as f:
                    print("--- %s\n%s" % (log, f.read()[-3000:]), file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(t, ignore_errors=True)
    print("drusk-web browser test: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Screenshots of the web gateway for the README: the demo knowledge base
served by ymsvr and drusk-web on loopback, the user demo of group staff
logged in, a hit list and a document with its marks.

    screenshot.py BUILD_DIR DATA_DIR OUT_DIR [QUERY]
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import webstack  # noqa: E402


def main():
    build, data, out = (os.path.abspath(a) for a in sys.argv[1:4])
    query = sys.argv[4] if len(sys.argv) > 4 else "file"
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="drusk-web-shot.") as t, \
            webstack.Stack(build, data, os.path.join(build, "root"), t) as stack, \
            cdp.Browser(os.path.join(t, "profile"), width=1000, height=700) as b:
        b.go(stack.url)
        b.fill("#user", "demo")
        b.fill("#group", "staff")
        b.click("#login")
        b.fill("#q", query)
        b.click("#search")
        b.screenshot(os.path.join(out, "web-hits.png"))
        b.click("a.hit")
        b.click("#next-mark", loads=False)
        b.screenshot(os.path.join(out, "web-document.png"))
    print("screenshots in %s: web-hits.png, web-document.png" % out)


if __name__ == "__main__":
    main()

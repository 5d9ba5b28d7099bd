// drusk-web: a small gateway that serves the knowledge base to a browser.
// It speaks the protocol to the server, one connection and one login per
// browser session (kept by a session cookie), and serves the pages: login,
// search with the query language, the hit list in pages, a document with
// its marks highlighted, images as PNG, and forms for print, copy, mail and
// fax.
//
//   drusk-web [--port N] [--listen ADDRESS] [--server HOST:PORT]
//             [--max-sessions N] [--idle SECONDS] [--max-hits N]
//             [--threads N] [--queue N] [--arrival SECONDS] [--server-wait SECONDS]
//             [--server-tls [--ca FILE]] [--cert FILE --key FILE]
//
// It serves on loopback unless told otherwise: the pages act as the users
// who log in on them. Posts are taken only from the gateway's own pages
// (the browser's Origin and Sec-Fetch-Site, and a token of the page's), so
// another site cannot log a visitor in or act in a visitor's session.
#include <httplib.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "YmClientForms.h"
#include "YmDocMsg.h"
#include "YmPng.h"
#include "YmWebDoor.h"
#include "YmWebHtml.h"
#include "YmWebSessions.h"

namespace {

// Defaults match the usage text; parseOptions overwrites fields from the command line and the
// Gateway keeps its own copy.
struct Options {
    std::string listen = "127.0.0.1";
    int port = 8080;
    std::string host = "localhost";
    int serverPort = 6004;
    // The bound of the session table: a login beyond it is answered 503.
    unsigned long maxSessions = 16;
    // Seconds a session may go unused before find stops returning it and the sweeper ends it.
    unsigned long idle = 1800;
    // Passed to each search as the most hits fetched into the session's list.
    unsigned long maxHits = 500;
    // Threads, queue and arrival time given to every YmWebDoor the server makes.
    YmWebDoorLimits door;
    // Seconds, handed to each connection as its answerSec limit.
    unsigned long serverWait = 150;
    bool serverTls = false;
    std::string ca, cert, key;
};

// The cookie holding the session table's token; its Path is / so every page sends it.
const char kCookie[] = "drusk_session";
// The log-in page's token, as a cookie beside the form's copy: a post that
// does not bring both, equal, came from elsewhere.
const char kLoginCookie[] = "drusk_login";

void usage(FILE* out) {
    fprintf(out,
            "usage: drusk-web [options]\n"
            "Serves the knowledge base to a browser: log in, search, view, print, copy,\n"
            "mail and fax. Options:\n"
            "  --port N            the port of the pages (default 8080; 0: any free one)\n"
            "  --listen ADDRESS    the address to serve on (default 127.0.0.1: loopback only)\n"
            "  --server HOST:PORT  the knowledge-base server (default localhost:6004)\n"
            "  --max-sessions N    browser sessions at once (default 16)\n"
            "  --idle SECONDS      a session unused this long is logged out (default 1800)\n"
            "  --max-hits N        most hits a search lists (default 500)\n"
            "  --threads N         requests served at once (default 32)\n"
            "  --queue N           requests waiting beyond those; more are answered 503\n"
            "                      (default 64)\n"
            "  --arrival SECONDS   a request must arrive whole within this time (default 10)\n"
            "  --server-wait SECONDS\n"
            "                      longest wait for one answer of the server (default 150;\n"
            "                      a document's formatter may take 120)\n"
            "  --server-tls        speak TLS to the server; --ca FILE: the authorities that\n"
            "                      sign its certificate (default: the system's)\n"
            "  --cert FILE --key FILE\n"
            "                      serve the pages over HTTPS with this certificate and key\n"
            "  --help              this text\n");
}

// Returns false after printing which option wanted a number and its upper bound; callers turn
// false into exit status 2.
bool number(const std::string& opt, const char* arg, unsigned long max, unsigned long* v) {
    if (ymParseNumber(arg, max, v)) return true;
    fprintf(stderr, "drusk-web: %s wants a number up to %lu, not %s\n", opt.c_str(), max, arg);
    return false;
}

// 0: go on; otherwise the exit status (after --help or a bad option).
int parseOptions(int argc, char** argv, Options* o) {
    // Each option is "--opt=value" or "--opt value"; --help returns -1, which main turns into
    // status 0, and any bad option returns 2 at once.
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return -1;
        }
        if (a == "--server-tls") {
            o->serverTls = true;
            continue;
        }
        std::string value;
        size_t eq = a.find('=');
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
            // Cutting at '=' leaves the bare name to compare: "--port=9000" gives a of "--port"
            // and value "9000".
            a.erase(eq);
        } else if (i + 1 < argc && a.compare(0, 2, "--") == 0) {
            value = argv[++i];
        } else {
            fprintf(stderr, "drusk-web: unknown option %s (see --help)\n", argv[i]);
            return 2;
        }
        unsigned long v = 0;
        if (a == "--port") {
            if (!number(a, value.c_str(), 65535, &v)) return 2;
            o->port = int(v);
        } else if (a == "--listen") {
            o->listen = value;
        } else if (a == "--server") {
            // The port follows the last colon, so in "host:6004" the host is "host"; a colon at 0
            // means an empty host and is refused.
            size_t colon = value.rfind(':');
            if (colon == std::string::npos || colon == 0 ||
                !number(a, value.c_str() + colon + 1, 65535, &v)) {
                fprintf(stderr, "drusk-web: --server wants HOST:PORT, not %s\n", value.c_str());
                return 2;
            }
            o->host = value.substr(0, colon);
            o->serverPort = int(v);
        } else if (a == "--max-sessions") {
            // Zero is refused for this limit and the later ones, except --queue, which may be
            // zero.
            if (!number(a, value.c_str(), 10000, &v) || v == 0) return 2;
            o->maxSessions = v;
        } else if (a == "--idle") {
            if (!number(a, value.c_str(), 7 * 86400, &v) || v == 0) return 2;
            o->idle = v;
        } else if (a == "--max-hits") {
            if (!number(a, value.c_str(), 100000, &v) || v == 0) return 2;
            o->maxHits = v;
        } else if (a == "--threads") {
            if (!number(a, value.c_str(), 1024, &v) || v == 0) return 2;
            o->door.threads = v;
        } else if (a == "--queue") {
            if (!number(a, value.c_str(), 100000, &v)) return 2;
            o->door.queue = v;
        } else if (a == "--arrival") {
            if (!number(a, value.c_str(), 3600, &v) || v == 0) return 2;
            o->door.arrivalSec = int(v);
        } else if (a == "--ca") {
            // Naming a CA file is enough to turn on TLS to the server.
            o->ca = value;
            o->serverTls = true;
        } else if (a == "--cert") {
            o->cert = value;
        } else if (a == "--key") {
            o->key = value;
        } else if (a == "--server-wait") {
            if (!number(a, value.c_str(), 86400, &v) || v == 0) return 2;
            o->serverWait = v;
        } else {
            fprintf(stderr, "drusk-web: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
    }
    return 0;
}

// Maps each route to a handler that finds the session by its cookie and holds that session's lock
// for the whole request, so one session's requests run one at a time while different sessions run
// in parallel. The session table and the client security are shared by all handlers.
class Gateway {
  public:
    // The session table is sized and timed from the options.
    Gateway(const Options& o, const YmClientSecurity& security)
        : _o(o), _security(security), _sessions(o.maxSessions, std::chrono::seconds(o.idle)) {}
    void routes(httplib::Server& svr);
    // Exposed for main's sweeper thread, which calls expire on it.
    YmWebSessions& sessions() { return _sessions; }

  private:
    // The session named by the request's cookie, refreshed as used; null without a cookie or when
    // find returns none.
    std::shared_ptr<YmWebSession> session(const httplib::Request& req);
    void html(httplib::Response& res, const std::string& title, const YmWebSession* s,
              const std::string& body, int status = 200);
    void loginPage(httplib::Response& res, const std::string& error, int status = 200);
    // True when a post comes from this gateway's own pages; otherwise a
    // refusal has been answered.
    bool sameSite(const httplib::Request& req, httplib::Response& res);
    // After a request: a connection that broke ends its session, and the
    // user is asked to log in again. True when that happened.
    bool lost(const httplib::Request& req, httplib::Response& res, YmWebSession& s,
              const std::string& why);
    // The hit of the request's n (1, 2, ...) in the last search, or null
    // after a page saying why.
    const YmClientHit* hitOf(const httplib::Request& req, httplib::Response& res, YmWebSession& s,
                          unsigned* n);
    // Runs page with the request's session (held) and hit; without a
    // session the browser goes to the login.
    void withHit(const httplib::Request& req, httplib::Response& res,
                 const std::function<void(YmWebSession&, const YmClientHit&, unsigned)>& page);
    // The hit-list page holding hit n, for the document page's link back.
    std::string hitsUrl(const YmWebSession& s, unsigned n) const;

    void doLogin(const httplib::Request& req, httplib::Response& res);
    void doSearch(const httplib::Request& req, httplib::Response& res);
    void doDoc(const httplib::Request& req, httplib::Response& res);
    void doImage(const httplib::Request& req, httplib::Response& res);
    void doFile(const httplib::Request& req, httplib::Response& res);
    void doAction(const httplib::Request& req, httplib::Response& res);

    Options _o;
    YmClientSecurity _security;  // read-only: shared by every session's connection
    YmWebSessions _sessions;
};

// E.g. host "localhost" and port 6004 give "localhost:6004", shown on the login page and at
// start-up.
std::string server(const Options& o) { return o.host + ":" + std::to_string(o.serverPort); }

// Splits the Cookie header at ';', skips the spaces before each pair and compares the name with
// its '=' so "drusk_session=" never matches a longer name; the first match wins and its value runs
// to the next ';'. Returns "" when the header or the cookie is absent.
std::string cookieOf(const httplib::Request& req, const char* name) {
    std::string cookies = req.get_header_value("Cookie");
    std::string key = std::string(name) + "=";
    size_t at = 0;
    while (at < cookies.size()) {
        size_t end = cookies.find(';', at);
        if (end == std::string::npos) end = cookies.size();
        size_t b = cookies.find_first_not_of(' ', at);
        if (b != std::string::npos && b < end && cookies.compare(b, key.size(), key) == 0)
            return cookies.substr(b + key.size(), end - b - key.size());
        // Stepping past ';' at the last pair gives size + 1, which ends the loop.
        at = end + 1;
    }
    return "";
}

std::string tokenOf(const httplib::Request& req) { return cookieOf(req, kCookie); }

// The host and port of an origin ("http://host:port"), or "" for none.
std::string originHost(const std::string& origin) {
    size_t at = origin.find("://");
    return at == std::string::npos ? "" : origin.substr(at + 3);
}

void redirect(httplib::Response& res, const std::string& to) {
    // 303 makes the browser follow with a GET, so reloading the result of a post does not post
    // again.
    res.status = 303;
    res.set_header("Location", to);
}

std::shared_ptr<YmWebSession> Gateway::session(const httplib::Request& req) {
    std::string token = tokenOf(req);
    // A request without the cookie gets null without touching the table.
    return token.empty() ? nullptr : _sessions.find(token);
}

void Gateway::html(httplib::Response& res, const std::string& title, const YmWebSession* s,
                   const std::string& body, int status) {
    res.status = status;
    // For the login page s is null, and an empty user and csrf token are passed.
    res.set_content(ymWebPage(title, s ? s->conn.user() : "", s ? s->csrf : "", body),
                    "text/html; charset=utf-8");
}

void Gateway::loginPage(httplib::Response& res, const std::string& error, int status) {
    // A fresh token on every showing goes both into the form and into a cookie limited to /login,
    // HttpOnly and SameSite=Strict; doLogin accepts a post only when the two are equal.
    std::string token = ymWebToken();
    res.set_header("Set-Cookie", std::string(kLoginCookie) + "=" + token +
                                     "; Path=/login; HttpOnly; SameSite=Strict");
    html(res, "Log in", nullptr, ymWebLoginBody(server(_o), error, token), status);
}

bool Gateway::sameSite(const httplib::Request& req, httplib::Response& res) {
    // A browser says where a post comes from: Sec-Fetch-Site, or (older
    // ones) Origin, which must then name this gateway as the browser reached
    // it. The pages' no-referrer policy makes a browser send Origin "null";
    // Sec-Fetch-Site still tells. A post without either (a script of the
    // user's own) still needs the page's token.
    std::string site = req.get_header_value("Sec-Fetch-Site");
    std::string origin = req.get_header_value("Origin");
    bool ok = !site.empty() ? site == "same-origin" || site == "none"
                            : origin.empty() || originHost(origin) == req.get_header_value("Host");
    if (!ok) {
        // The refusal is already answered, so callers just return on false.
        res.status = 403;
        res.set_content("refused: a form of another site\n", "text/plain; charset=utf-8");
    }
    return ok;
}

bool Gateway::lost(const httplib::Request& req, httplib::Response& res, YmWebSession& s,
                   const std::string& why) {
    // A connection still usable leaves the page to the caller.
    if (s.conn.usable()) return false;
    // The caller holds the session's lock: the session leaves the table
    // here and its connection is closed under that lock, never taken twice.
    _sessions.drop(tokenOf(req));
    // drop, not remove: remove would close through end(), which locks the session mutex the caller
    // already holds.
    s.conn.close();
    // Max-Age=0 makes the browser delete the session cookie, so the next request starts at the
    // login.
    res.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/; Max-Age=0");
    loginPage(res, why + "; log in again", 502);
    return true;
}

std::string Gateway::hitsUrl(const YmWebSession& s, unsigned n) const {
    // n of 0 is put on page 1. If the page size is 20, hit 21 gives (21 - 1) / 20 + 1 = 2 and hit
    // 20 gives page 1. Query and db are URL-encoded; the caller escapes the whole URL again for
    // the href.
    unsigned page = n == 0 ? 1 : (n - 1) / YM_WEB_PAGE_SIZE + 1;
    return "/search?q=" + ymUrlEncode(s.last.query) + "&db=" + ymUrlEncode(s.last.db) +
           "&page=" + std::to_string(page);
}

const YmClientHit* Gateway::hitOf(const httplib::Request& req, httplib::Response& res, YmWebSession& s,
                               unsigned* n) {
    unsigned long v = 0;
    // n is 1-based into the session's last search: n=1 is hits[0]; a non-number, 0 or more than
    // the hits fetched gets a 404 page. A new search changes what each n means.
    if (!ymParseNumber(req.get_param_value("n").c_str(), UINT_MAX, &v) || v == 0 ||
        v > s.last.hits.size()) {
        html(res, "No such hit", &s,
             ymWebNotice("<p class=\"error\">The last search has no such hit.</p>", "/",
                         "New search"),
             404);
        return nullptr;
    }
    *n = unsigned(v);
    return &s.last.hits[v - 1];
}

void Gateway::withHit(const httplib::Request& req, httplib::Response& res,
                      const std::function<void(YmWebSession&, const YmClientHit&, unsigned)>& page) {
    auto s = session(req);
    // Without a session the browser goes to "/", which shows the login.
    if (!s) return redirect(res, "/");
    // The lock is held while page runs, including its round trips to the server.
    std::lock_guard<std::mutex> g(s->lock);
    unsigned n = 0;
    if (const YmClientHit* hit = hitOf(req, res, *s, &n)) page(*s, *hit, n);
}

void Gateway::doLogin(const httplib::Request& req, httplib::Response& res) {
    // Order: origin check, login token, fields, then the server login, and only then the session
    // table.
    if (!sameSite(req, res)) return;
    std::string token = req.get_param_value("token");
    // An empty form token is refused, so a post lacking both the field and the cookie ("" and "")
    // cannot pass.
    if (token.empty() || token != cookieOf(req, kLoginCookie)) {
        loginPage(res, "The log-in form is stale or came from elsewhere; log in here", 403);
        return;
    }
    std::string user = req.get_param_value("user"), group = req.get_param_value("group"),
                gid = req.get_param_value("groupid");
    std::string password = req.get_param_value("password");
    // The user name must be given; each name field must pass ymOneLine and the password is at most
    // 1024 bytes.
    if (user.empty() || !ymOneLine(user) || !ymOneLine(group) || !ymOneLine(gid) ||
        password.size() > 1024) {
        loginPage(res, "Give a user name (and the group), each one line of text", 400);
        return;
    }
    auto s = std::make_shared<YmWebSession>();
    std::string why;
    {
        std::lock_guard<std::mutex> g(s->lock);
        YmClientLimits limits;
        // serverWait is at most 86400 after parseOptions, so the int conversion holds.
        limits.answerSec = int(_o.serverWait);
        // Limits and security are given to the connection before open is called.
        s->conn.setLimits(limits);
        s->conn.setSecurity(_security);
        if (!s->conn.open(_o.host, _o.serverPort, {user, group, gid, password}, &why) ||
            s->conn.loginError() != 0) {
            // open can succeed while the server refuses the login; then why is replaced by the
            // server's error text and code, otherwise open's own reason is kept.
            if (s->conn.usable())
                why = "the server refused the login: " +
                      YmClientConn::loginErrorText(s->conn.loginError()) + " (code " +
                      std::to_string(s->conn.loginError()) + ")";
            s->conn.close();
            loginPage(res, "Cannot log in: " + why, 502);
            return;
        }
    }
    std::string old = tokenOf(req);
    // A browser already logged in has its previous session ended first, so it never holds two
    // slots, and that slot is free before add checks the bound.
    if (!old.empty()) _sessions.remove(old);
    token = _sessions.add(s);
    if (token.empty()) {
        // The session never entered the table, so it is closed here under its own lock.
        std::lock_guard<std::mutex> g(s->lock);
        s->conn.close();
        loginPage(res, "Too many people are logged in to this gateway; try again later", 503);
        return;
    }
    // The session cookie is HttpOnly and SameSite=Strict; the login cookie is cleared because its
    // token is spent.
    res.set_header("Set-Cookie",
                   std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    res.set_header("Set-Cookie", std::string(kLoginCookie) + "=; Path=/login; Max-Age=0");
    redirect(res, "/");
}

void Gateway::doSearch(const httplib::Request& req, httplib::Response& res) {
    auto s = session(req);
    if (!s) return redirect(res, "/");
    std::lock_guard<std::mutex> g(s->lock);
    std::string q = req.get_param_value("q"), db = req.get_param_value("db");
    std::string body = ymWebSearchForm(q, db, s->conn.nodes());
    // An empty query shows only the form, leaving the last search as it was.
    if (q.empty()) return html(res, "Search", s.get(), body);
    unsigned long page = 1;
    bool paging = req.has_param("page");
    // A page that is not a number falls back to page 1.
    if (paging && !ymParseNumber(req.get_param_value("page").c_str(), UINT_MAX, &page)) page = 1;
    // Pages of the same search come from the list already fetched, so that
    // the numbers stay those of the list the user saw.
    if (!paging || s->last.query != q || s->last.db != db) {
        std::string why;
        // At most maxHits hits are fetched, and they replace s->last.
        if (!s->conn.search(q, db, unsigned(_o.maxHits), &s->last, &why)) {
            // The parser's finding, without the general first line.
            if (why.compare(0, 18, "the search failed\n") == 0) {
                why.erase(0, 18);
                if (why.compare(0, 11, "query error") == 0)
                    why = "the query is not understood: " + why.substr(why.find(": ") + 2);
            }
            // The message is shaped before lost, so a broken connection's login page shows the
            // shortened reason.
            if (lost(req, res, *s, why)) return;
            // A failed search empties the list, so hit numbers from before no longer resolve.
            s->last = YmClientSearch();
            return html(res, "Search", s.get(),
                        body + "<p class=\"error\" id=\"error\">" + ymHtml(why) + "</p>");
        }
    }
    // Context lines for the hits of this page, asked once each (none with
    // context=0).
    unsigned from = unsigned((page - 1) * YM_WEB_PAGE_SIZE);
    std::string why;
    // Context is asked only when this page starts inside the list, so a page past the end asks
    // nothing. A context failure on a still-usable connection is ignored and the list is shown
    // without it.
    if (from < s->last.hits.size() && req.get_param_value("context") != "0" &&
        !s->conn.context(&s->last, from, from + YM_WEB_PAGE_SIZE, 100, &why) &&
        lost(req, res, *s, why))
        return;
    // For a page past the end ymWebHitList shows the last page.
    html(res, q + " - search", s.get(), body + ymWebHitList(s->last, unsigned(page)));
}

void Gateway::doDoc(const httplib::Request& req, httplib::Response& res) {
    // Images are fetched by the browser from /image, presentations and 3-D scenes from /file, and
    // audio and video only named; other types are fetched here with YM_DOC_VIEW and shown as text,
    // or as an image when the server's answer has an image type.
    withHit(req, res, [&](YmWebSession& s, const YmClientHit& hit, unsigned n) {
        std::string body = "<p><a id=\"back\" href=\"" + ymHtml(hitsUrl(s, n)) +
                           "\">Back to the hits</a></p><h1 id=\"title\">" + ymHtml(hit.title) +
                           "</h1><p class=\"meta\">" + ymHtml(hit.db) + " &middot; " +
                           ymHtml(hit.date) + " &middot; <code>" + ymHtml(hit.file) + "</code></p>";
        std::string num = std::to_string(n);
        if (hit.type == 11 || hit.type == 17) {
            body += "<img class=\"doc\" id=\"image\" src=\"/image?n=" + num + "\" alt=\"" +
                    ymHtml(hit.title) + "\">";
        } else if (hit.type == 10 || hit.type == 16 || hit.type == 21) {
            body += "<p>A " + std::string(hit.type == 21 ? "3-D scene" : "presentation") +
                    ": <a id=\"file\" href=\"/file?n=" + num +
                    "\">save it</a> and open it with "
                    "its viewer.</p>";
        } else if (hit.type == 19 || hit.type == 20) {
            body += "<p>An " + std::string(hit.type == 19 ? "audio" : "video") +
                    " document: play <code>" + ymHtml(hit.file) + "</code> yourself.</p>";
        } else {
            // A round trip to the server, made while the session's lock is held.
            YmClientDoc doc = s.conn.act(hit.record, YM_DOC_VIEW, "");
            if (!doc.ok) {
                if (lost(req, res, s, doc.why)) return;
                body +=
                    "<p class=\"error\" id=\"error\">Cannot show the document: " + ymHtml(doc.why) +
                    "</p>";
            } else if (doc.type == 11 || doc.type == 17) {
                body += "<img class=\"doc\" id=\"image\" src=\"/image?n=" + num + "\" alt=\"" +
                        ymHtml(hit.title) + "\">";
            } else {
                body += ymWebTextView(doc);
            }
        }
        // The action forms carry the session's csrf token, which doAction compares.
        body += ymWebActionForms(n, s.csrf);
        html(res, hit.title, &s, body);
    });
}

void Gateway::doImage(const httplib::Request& req, httplib::Response& res) {
    withHit(req, res, [&](YmWebSession& s, const YmClientHit& hit, unsigned) {
        // A second fetch of the same record, apart from the one doDoc made.
        YmClientDoc doc = s.conn.act(hit.record, YM_DOC_VIEW, "");
        std::string why = doc.why, png;
        if (doc.ok) {
            YmDocResultMsg sizes;
            // The answer's attributes are parsed for the width and height the PNG encoder needs.
            sizes.setAttrib(doc.attrib.c_str());
            sizes.parseAttrib();
            if (ymEncodePng(doc.type, reinterpret_cast<const unsigned char*>(doc.data.data()),
                            doc.data.size(), sizes._width, sizes._height, &png, &why)) {
                res.set_content(png, "image/png");
                return;
            }
        }
        // why is the server's reason or, when fetching worked, the encoder's; either is answered
        // as plain text with 502.
        if (lost(req, res, s, why)) return;
        res.status = 502;
        res.set_content("cannot show the image: " + why + "\n", "text/plain; charset=utf-8");
    });
}

void Gateway::doFile(const httplib::Request& req, httplib::Response& res) {
    withHit(req, res, [&](YmWebSession& s, const YmClientHit& hit, unsigned) {
        YmClientDoc doc = s.conn.act(hit.record, YM_DOC_VIEW, "");
        if (!doc.ok) {
            if (lost(req, res, s, doc.why)) return;
            res.status = 502;
            res.set_content("cannot fetch the document: " + doc.why + "\n",
                            "text/plain; charset=utf-8");
            return;
        }
        // The name offered for saving: the file's own, in safe characters.
        std::string name = hit.file.substr(hit.file.rfind('/') + 1);
        // Every character other than a letter, digit, '.', '-' or '_' becomes '_', so "a b\"c.ppt"
        // gives "a_b_c.ppt" and no quote reaches the header's quoted filename.
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
                c = '_';
        // An empty name or one starting with '.' gets "document" in front: ".x" gives
        // "document.x".
        if (name.empty() || name[0] == '.') name = "document" + name;
        res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
        res.set_content(doc.data, "application/octet-stream");
    });
}

void Gateway::doAction(const httplib::Request& req, httplib::Response& res) {
    // The origin check comes before the session lock, so a refused post never waits on it.
    if (!sameSite(req, res)) return;
    withHit(req, res, [&](YmWebSession& s, const YmClientHit& hit, unsigned n) {
        // The form's csrf must equal this session's token; one from a page of an earlier session
        // differs.
        if (req.get_param_value("csrf") != s.csrf) {
            html(res, "Refused", &s,
                 "<p class=\"error\">The form is stale; open the document again.</p>", 403);
            return;
        }
        auto p = [&](const char* name) { return req.get_param_value(name); };
        std::string what = p("action"), arg, done, error;
        int action = 0;
        bool built = false;
        // Each builder returns false with a reason; done is the message shown on success.
        if (what == "print") {
            action = YM_DOC_PRINT;
            built = ymPrintArg({p("host"), p("printer")}, &arg, &error);
            done = p("printer").empty() ? "Sent to the default printer."
                                        : "Sent to the printer " + p("printer") + ".";
        } else if (what == "copy") {
            action = YM_DOC_COPY;
            built = ymCopyArg(p("target"), &arg, &error);
            // The confirmation shows arg as built, not the form's raw target.
            done = "Copied to " + arg + ".";
        } else if (what == "mail") {
            action = YM_DOC_MAIL;
            built = ymMailArg({p("to"), p("from"), p("comment")}, s.conn.user(), &arg, &error);
            done = "Mailed to " + p("to") + ".";
        } else if (what == "fax") {
            action = YM_DOC_FAX;
            YmFaxForm f{p("name"),     p("number"),  p("company"), p("location"), p("voice"),
                        p("comments"), p("faxhost"), p("from"),    s.conn.user(), ""};
            built = ymFaxArg(f, s.conn.user(), &arg, &error);
        } else {
            error = "unknown action";
        }
        // The reason is capitalized and ended with a period: "unknown action" gives "Unknown
        // action.".
        if (!built && !error.empty()) error[0] = char(toupper(static_cast<unsigned char>(error[0])));
        if (!built) error += ".";
        std::string back = "/doc?n=" + std::to_string(n);
        if (!built) {
            html(res, "Refused", &s,
                 ymWebNotice("<p class=\"error\" id=\"error\">" + ymHtml(error) + "</p>", back,
                             "Back to the document"),
                 400);
            return;
        }
        YmClientDoc doc = s.conn.act(hit.record, action, arg);
        // A failure on a usable connection stays in the session and is shown with status 502.
        if (!doc.ok && lost(req, res, s, doc.why)) return;
        std::string msg;
        if (doc.ok) {
            // For a fax, the service's own reply in attrib replaces the confirmation.
            if (action == YM_DOC_FAX) done = "Faxed. The fax service says: " + doc.attrib;
            msg = "<p class=\"notice\" id=\"done\">" + ymHtml(done) + "</p>";
        } else {
            msg = "<p class=\"error\" id=\"error\">The " + ymHtml(what) + " of " + ymHtml(hit.title) +
                  " failed: " + ymHtml(doc.why) + "</p>";
            if (!doc.attrib.empty()) msg += "<pre class=\"doc\">" + ymHtml(doc.attrib) + "</pre>";
        }
        html(res, what, &s, ymWebNotice(msg, back, "Back to the document"), doc.ok ? 200 : 502);
    });
}

void Gateway::routes(httplib::Server& svr) {
    // Sent with every response; the no-referrer policy is why browsers send Origin "null", which
    // sameSite handles.
    svr.set_default_headers({{"Content-Security-Policy", YM_WEB_CSP},
                             {"X-Content-Type-Options", "nosniff"},
                             {"X-Frame-Options", "DENY"},
                             {"Referrer-Policy", "no-referrer"},
                             {"Cache-Control", "no-store"}});
    svr.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
        auto s = session(req);
        // Without a session the login page is shown with status 200.
        if (!s) return loginPage(res, "");
        std::lock_guard<std::mutex> g(s->lock);
        html(res, "Search", s.get(), ymWebSearchForm("", "", s->conn.nodes()));
    });
    svr.Get("/static/app.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(YM_WEB_SCRIPT, "text/javascript; charset=utf-8");
    });
    svr.Get("/static/app.css", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(YM_WEB_STYLE, "text/css; charset=utf-8");
    });
    svr.Post("/login",
             [this](const httplib::Request& req, httplib::Response& res) { doLogin(req, res); });
    svr.Post("/logout", [this](const httplib::Request& req, httplib::Response& res) {
        if (!sameSite(req, res)) return;
        auto s = session(req);
        // The session ends only when the form's csrf matches; the cookie is cleared and the
        // browser sent to "/" either way.
        if (s && req.get_param_value("csrf") == s->csrf) _sessions.remove(tokenOf(req));
        res.set_header("Set-Cookie", std::string(kCookie) + "=; Path=/; Max-Age=0");
        redirect(res, "/");
    });
    svr.Get("/search",
            [this](const httplib::Request& req, httplib::Response& res) { doSearch(req, res); });
    svr.Get("/doc",
            [this](const httplib::Request& req, httplib::Response& res) { doDoc(req, res); });
    svr.Get("/image",
            [this](const httplib::Request& req, httplib::Response& res) { doImage(req, res); });
    svr.Get("/file",
            [this](const httplib::Request& req, httplib::Response& res) { doFile(req, res); });
    svr.Post("/action",
             [this](const httplib::Request& req, httplib::Response& res) { doAction(req, res); });
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    int st = parseOptions(argc, argv, &o);
    // -1 (after --help) exits 0; any other non-zero status is returned as is.
    if (st) return st < 0 ? 0 : st;
    // A write to a closed socket then returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    // The stop signals are taken by one thread, which ends the server; the
    // others never see them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    // Blocked before any thread starts, because each new thread inherits the mask of the one that
    // creates it.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    YmClientSecurity security;
    if (o.serverTls) {
        std::string why;
        // One TLS context made here serves every session's connection; failing to make it exits 2.
        security.tls = ymClientTls(o.ca, "", "", &why);
        if (!security.tls) {
            fprintf(stderr, "drusk-web: %s\n", why.c_str());
            return 2;
        }
    }
    // --cert and --key must both be given or neither.
    if (o.cert.empty() != o.key.empty()) {
        fprintf(stderr, "drusk-web: --cert and --key go together\n");
        return 2;
    }
    Gateway gw(o, security);
    std::unique_ptr<httplib::Server> https;
    if (!o.cert.empty()) {
        https.reset(new httplib::SSLServer(o.cert.c_str(), o.key.c_str()));
        if (!https->is_valid()) {
            fprintf(stderr, "drusk-web: cannot serve HTTPS with %s and %s\n", o.cert.c_str(),
                    o.key.c_str());
            return 2;
        }
    }
    httplib::Server plain;
    // Routes and limits are set on whichever server is used.
    httplib::Server& svr = https ? *https : plain;
    // Request bodies up to 64 KiB; a request must arrive within arrivalSec and an answer be
    // written within 30 seconds.
    svr.set_payload_max_length(64 * 1024);
    svr.set_read_timeout(o.door.arrivalSec);
    svr.set_write_timeout(30);
    // Each server task queue is a YmWebDoor with the door limits; o outlives the server, so
    // capturing it by reference holds.
    svr.new_task_queue = [&o] { return new YmWebDoor(o.door); };
    // The door's deadline for a request to arrive is off while its page is
    // made, and on again for the next request once it is answered.
    svr.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        YmWebDoor::arrived();
        // Unhandled lets the request go on to its route.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The logger runs after each response, which reopens the door's arrival deadline.
    svr.set_logger([](const httplib::Request&, const httplib::Response&) { YmWebDoor::answered(); });
    gw.routes(svr);
    int port = o.port;
    // With port 0 the bound port is returned, and it is printed below.
    if (port == 0) {
        port = svr.bind_to_any_port(o.listen);
    } else if (!svr.bind_to_port(o.listen, port)) {
        port = -1;
    }
    if (port <= 0) {
        // The message shows the port asked for, not the -1 of a failed bind.
        fprintf(stderr, "drusk-web: cannot serve on %s port %d\n", o.listen.c_str(), o.port);
        return 1;
    }
    fprintf(stderr, "drusk-web: serving %s://%s:%d/ for the server at %s%s\n",
            https ? "https" : "http", o.listen.c_str(), port, server(o).c_str(),
            o.serverTls ? " (TLS)" : "");

    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread sweeper([&] {
        std::unique_lock<std::mutex> l(m);
        // The sweeper wakes every 10 seconds, or every second when idle is under 20, so short idle
        // times end sessions promptly.
        auto every = std::chrono::seconds(o.idle < 20 ? 1 : 10);
        while (!cv.wait_for(l, every, [&] { return done; })) gw.sessions().expire();
    });
    std::thread signals([&] {
        int sig = 0;
        // Only this thread takes the blocked stop signals; stop() makes listen_after_bind return.
        // It is detached because no signal may ever come.
        sigwait(&stop, &sig);
        svr.stop();
    });
    signals.detach();
    // Blocks until the server is stopped or fails to listen.
    svr.listen_after_bind();
    {
        // done is set under m so the sweeper's predicate sees it.
        std::lock_guard<std::mutex> l(m);
        done = true;
    }
    cv.notify_all();
    // The sweeper is joined before gw is destroyed, since it calls expire on gw's table.
    sweeper.join();
    fprintf(stderr, "drusk-web: stopped\n");
    return 0;
}

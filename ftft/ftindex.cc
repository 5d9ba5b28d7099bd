// ftindex: creates a full-text database from a folder of documents, brings
// it up to date, or indexes single documents of it again.
//
//   ftindex [-q] [-C] [-R] -s SETTINGS_DIR -n NAME -d DOC_DIR [-c CATALOG]
//   ftindex [-q] [-C] [-R] [-s SETTINGS_DIR] -n NAME [-d DOC_DIR] [-c CATALOG] -f FILE [-f FILE]...
//
// To update a database, the documents are read and formatted first, with no
// lock held; then one transaction removes, replaces and adds them, so that
// searching processes see the old or the new database and an interrupted
// run changes nothing. A new database is built under a temporary name and
// renamed into place; as nobody sees it before, one thread reads and
// formats its documents while another writes them.
//
// With -f only the files named are looked at, each judged as a full run
// would judge it: indexed again, or taken out when it is gone or is no
// document. After every update the index is kept near the size of a fresh
// build (FtStore.h); -C compacts it fully.
//
// Every document goes in with its displayed text, compressed
// (FtRendition.h), for the server's context lines; a full run also indexes
// again the documents that have none (an index made before renditions).
// -R leaves the texts out (and does not ask for them).
//
// The server lists a document whose file changed since it was indexed in
// NAME.stale beside the settings file (one full path a line). A run with -f
// indexes the listed files too, and every run that succeeds empties the
// list (a full run meets the changes anyway).
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FtCatalog.h"
#include "FtDate.h"
#include "FtFormat.h"
#include "FtStore.h"
#include "FtWriter.h"
#include "YmPlatform.h"

using namespace ft;

namespace {

const char* gProg = "ftindex";
bool gQuiet = false;

int die(const std::string& msg) {
    fprintf(stderr, "%s: %s\n", gProg, msg.c_str());
    return 1;
}

void warn(const std::string& msg) {
    if (!gQuiet) fprintf(stderr, "%s: warning: %s\n", gProg, msg.c_str());
}

double now() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct FileInfo {
    std::string rel;
    struct stat st;
};

// A record carries a file name as text fields and lines: a name with a
// control character in it cannot travel.
bool hasControl(const std::string& name) {
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// A file name fit for a message: control characters and backslashes
// written as C escapes.
std::string escaped(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        const char* e = nullptr;
        switch (c) {
            case '\\': e = "\\\\"; break;
            case '\n': e = "\\n"; break;
            case '\t': e = "\\t"; break;
            case '\r': e = "\\r"; break;
            case '\f': e = "\\f"; break;
        }
        if (e) {
            out += e;
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

// A name that a record cannot carry: warned about; true when so.
bool refuseName(const std::string& name, const std::string& path) {
    if (!hasControl(name)) return false;
    warn("skipping " + escaped(path) + ": a control character in its name");
    return true;
}

// A symbolic link is never indexed itself. One that leads to a file or a
// folder inside the documents folder needs nothing: the scan meets what it
// leads to under its own name, once. One that leads outside, or nowhere, is
// skipped with a warning: the documents folder may be someone else's, and
// must not make the index show other files.
void skipLink(const std::string& root, const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) {
        warn("skipping " + escaped(path) + ": a link that leads nowhere (" + strerror(errno) + ")");
        return;
    }
    std::string target = buf;
    if (target + "/" == root || target.compare(0, root.size(), root) == 0) return;
    warn("skipping " + escaped(path) + ": a link to " + escaped(target) + ", outside the documents folder");
}

// Every regular file below root, names starting with "." left out; links
// are not followed (skipLink).
void scan(const std::string& root, const std::string& rel, std::vector<FileInfo>* out) {
    std::string dir = root + rel;
    DIR* d = opendir(dir.c_str());
    if (!d) {
        warn("cannot read folder " + escaped(dir) + ": " + strerror(errno));
        return;
    }
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string r = rel + n;
        if (refuseName(n, root + r)) continue;
        struct stat st;
        if (lstat((root + r).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            scan(root, r + "/", out);
        else if (S_ISLNK(st.st_mode))
            skipLink(root, root + r);
        else if (S_ISREG(st.st_mode))
            out->push_back({r, st});
    }
}

// The name of a file given with -f relative to the documents folder root:
// FILE is that name, or the file's full path as a hit shows it (the
// folder's path followed by the name). false with *why for a name that
// cannot be one of the folder's files.
bool relativeName(const std::string& arg, const std::string& root, std::string* rel, std::string* why) {
    std::string r = arg;
    if (!r.empty() && r[0] == '/') {
        if (r.compare(0, root.size(), root) != 0) {
            *why = "file " + escaped(arg) + " is not in the documents folder " + escaped(root);
            return false;
        }
        r = r.substr(root.size());
    }
    for (size_t s = 0;;) {
        size_t e = r.find('/', s);
        std::string part = r.substr(s, e == std::string::npos ? std::string::npos : e - s);
        if (part.empty() || part == "." || part == "..") {
            *why = "bad file name " + escaped(arg);
            return false;
        }
        if (e == std::string::npos) break;
        s = e + 1;
    }
    *rel = r;
    return true;
}

// Whether a full run would index the file rel of root, as scan() judges
// it; *f then holds it. A file that is gone gives false silently.
bool takes(const std::string& root, const std::string& rel, FileInfo* f) {
    struct stat st;
    for (size_t s = 0;;) {
        size_t e = rel.find('/', s);
        std::string part = rel.substr(s, e == std::string::npos ? std::string::npos : e - s);
        std::string path = root + rel.substr(0, e);
        if (refuseName(part, path)) return false;
        if (part[0] == '.') {
            warn("skipping " + escaped(root + rel) + ": a hidden name");
            return false;
        }
        if (lstat(path.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) {
            skipLink(root, path);
            return false;
        }
        if (e == std::string::npos) break;
        if (!S_ISDIR(st.st_mode)) return false;
        s = e + 1;
    }
    if (!S_ISREG(st.st_mode)) return false;
    *f = {rel, st};
    return true;
}

std::string ownerName(uid_t uid) {
    static std::map<uid_t, std::string> known;  // the user table is read once per owner
    auto it = known.find(uid);
    if (it != known.end()) return it->second;
    struct passwd* pw = getpwuid(uid);
    return known[uid] = pw ? pw->pw_name : std::to_string(uid);
}

std::string absolute(const std::string& p) {
    char buf[PATH_MAX];
    if (!realpath(p.c_str(), buf)) return "";
    return buf;
}

struct Stored {
    long long id, size, mtime, mtimens;
    std::string catsig;
    bool rendered;  // holds its displayed text, or has none to hold
};

class Progress {
public:
    Progress(size_t total) : total_(total), tty_(!gQuiet && isatty(2)), start_(now()) {}
    void tick(size_t done) {
        if (!tty_) return;
        double t = now();
        if (t - last_ < 0.2 && done != total_) return;
        last_ = t;
        double rate = done / std::max(t - start_, 1e-3);
        double left = rate > 0 ? (total_ - done) / rate : 0;
        fprintf(stderr, "\r%s: %zu of %zu documents, %.1f/s, %d:%02d left   ", gProg, done, total_, rate,
                int(left) / 60, int(left) % 60);
        if (done == total_) fputc('\n', stderr);
        fflush(stderr);
    }

private:
    size_t total_;
    bool tty_;
    double start_, last_ = 0;
};

// The list of changed documents beside the settings file.
std::string staleListOf(const std::string& cfgPath) {
    if (cfgPath.size() < 4 || cfgPath.compare(cfgPath.size() - 4, 4, ".cfg") != 0) return "";
    return cfgPath.substr(0, cfgPath.size() - 4) + ".stale";
}

int usage() {
    fprintf(stderr,
            "usage: %s [-q] [-C] [-R] -s SETTINGS_DIR -n NAME -d DOC_DIR [-c CATALOG]\n"
            "       %s [-q] [-C] [-R] [-s SETTINGS_DIR] -n NAME [-d DOC_DIR] [-c CATALOG] -f FILE [-f FILE]...\n"
            "  -f FILE  index only FILE again (relative to the documents folder, or its full path);\n"
            "           a file that is gone or is no document leaves the index\n"
            "  -C       compact the index fully after the update\n"
            "  -R       keep no displayed texts for context lines (they then cost a formatter run)\n"
            "  -q       print nothing but errors\n",
            gProg, gProg);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ymPlatformInit();
    std::string settingsDir, name, docDir, catalogPath;
    std::vector<std::string> fileArgs;
    bool compact = false, renditions = true;
    int c;
    while ((c = getopt(argc, argv, "qCRs:n:d:c:f:")) != -1) {
        switch (c) {
            case 'q': gQuiet = true; break;
            case 'C': compact = true; break;
            case 'R': renditions = false; break;
            case 's': settingsDir = optarg; break;
            case 'n': name = optarg; break;
            case 'd': docDir = optarg; break;
            case 'c': catalogPath = optarg; break;
            case 'f': fileArgs.push_back(optarg); break;
            default: return usage();
        }
    }
    bool single = !fileArgs.empty();
    if (optind != argc || name.empty() || (!single && (settingsDir.empty() || docDir.empty()))) return usage();
    if (!validName(name.c_str()))
        return die("bad database name \"" + name + "\": use letters, digits, '_' and '-' (at most 63)");
    struct stat st;
    std::string sdir;
    if (!settingsDir.empty()) {
        sdir = absolute(settingsDir);
        if (sdir.empty() || stat(sdir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return die("settings folder " + settingsDir + " does not exist");
    }
    std::string ddir = docDir.empty() ? "" : absolute(docDir);
    if (!docDir.empty() && (ddir.empty() || stat(ddir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        return die("documents folder " + docDir + " does not exist");
    if (!ddir.empty() && ddir.back() != '/') ddir += "/";

    std::string cfgPath, idxPath, refPath;
    if (single) {
        // The database as the server finds it, unless -s names its folder.
        cfgPath = sdir.empty() ? findSettings(name) : sdir + "/" + name + ".cfg";
        std::string text;
        if (cfgPath.empty() || !readFile(cfgPath, &text, 1 << 20))
            return die("no database " + name + ": build it with a full run first");
        std::string pth = settingsValue(text, "PTH");
        if (pth.empty() || pth.back() != '/') return die(cfgPath + " names no documents folder (PTH)");
        if (!ddir.empty() && ddir != pth)
            return die("documents folder " + docDir + " is not the database's, " + pth);
        ddir = pth;
        idxPath = indexPathOf(cfgPath, text);
        refPath = settingsValue(text, "REF");
        // The catalogue of the last full run, so that a document keeps the
        // fields it gives.
        if (catalogPath.empty()) catalogPath = settingsValue(text, "CAT");
    } else {
        cfgPath = sdir + "/" + name + ".cfg";
    }
    // The files the server found changed since they were indexed; a name
    // that is not one of the folder's is left out.
    std::string staleList = staleListOf(cfgPath);
    struct stat staleSt;
    bool haveStale = !staleList.empty() && lstat(staleList.c_str(), &staleSt) == 0 && S_ISREG(staleSt.st_mode);
    if (single && haveStale) {
        std::string text;
        if (readFile(staleList, &text, 1 << 20)) {
            for (const std::string& line : contentLines(text)) {
                std::string rel, why;
                if (relativeName(line, ddir, &rel, &why))
                    fileArgs.push_back(line);
                else
                    warn(staleList + ": " + why);
            }
        }
    }
    if (!single) {
        idxPath = sdir + "/" + name + ".ftdb";
        refPath = sdir + "/" + name + ".ref";
    }

    std::map<std::string, CatalogEntry> catalog;
    std::string why;
    if (!catalogPath.empty() && !readCatalog(catalogPath, &catalog, &why)) return die(why);

    // The files to look at; with -f, those named that a full run would not
    // index (they leave the index if they are in it).
    std::vector<FileInfo> files;
    std::vector<std::string> gone;
    if (single) {
        std::set<std::string> named;
        for (const std::string& arg : fileArgs) {
            std::string rel;
            if (!relativeName(arg, ddir, &rel, &why)) return die(why);
            if (!named.insert(rel).second) continue;
            FileInfo f;
            if (takes(ddir, rel, &f))
                files.push_back(f);
            else
                gone.push_back(rel);
        }
    } else {
        scan(ddir, "", &files);
    }
    std::map<std::string, const FileInfo*> byName;
    for (const FileInfo& f : files) byName[f.rel] = &f;
    if (!single)
        for (const auto& e : catalog)
            if (!byName.count(e.first))
                return die(catalogPath + ":" + std::to_string(e.second.line) + ": unknown file \"" + e.first +
                           "\"");

    std::string newPath = idxPath + ".new";

    // The word rules asked for in the settings file; an index made under
    // other rules is built anew, as its words would not be the queries'.
    std::string oldCfg;
    TextRules rules;
    if (readFile(cfgPath, &oldCfg, 1 << 20) && !textRulesFromSettings(oldCfg, &rules, &why))
        return die(cfgPath + ": " + why);

    // Open the existing index, or start a new one beside it.
    bool fresh = false;
    int err = 0, sub = 0;
    sqlite3* db = nullptr;
    if (stat(idxPath.c_str(), &st) == 0) {
        db = openIndex(idxPath, true, &err, &sub);
        if (!db && single) return die(idxPath + " is not a usable index (code " + std::to_string(sub) + ")");
        if (!db) warn(idxPath + " is not a usable index (code " + std::to_string(sub) + "); building it anew");
        TextRules had;
        // Single files go in under the rules the index was made with: a
        // changed setting takes effect at the next full run.
        if (db && single && readTextRules(db, &had)) rules = had;
        if (db && (!readTextRules(db, &had) || had != rules)) {
            warn("the word settings of " + cfgPath + " (FOLDACCENTS, STEM) changed; building the index anew");
            sqlite3_close(db);
            db = nullptr;
        }
        if (db && !useWordReplay(db, &why)) {
            sqlite3_close(db);
            return die("cannot write the index: " + why);
        }
    }
    if (!db && single) return die("no index " + idxPath + ": build it with a full run first");
    if (!db) {
        fresh = true;
        unlink(newPath.c_str());
        unlink((newPath + "-wal").c_str());
        unlink((newPath + "-shm").c_str());
        db = openIndex(newPath, true, &err, &sub);
        if (!db) return die("cannot create " + newPath);
        if (!useWordReplay(db, &why) || !createSchema(db, rules, &why)) {
            sqlite3_close(db);
            unlink(newPath.c_str());
            return die("cannot create the index: " + why);
        }
    }
    // One large transaction: a page cache that holds it avoids spilling.
    exec(db, "PRAGMA synchronous=NORMAL; PRAGMA cache_size=-131072");
    // A new index is a file nobody reads until it is renamed into place, and
    // an interrupted build is thrown away: it needs no journal. It is put
    // back into WAL mode, durably, before the rename. Its pages are written
    // once and seldom read back, so a small page cache serves: the system's
    // file cache holds them anyway, and fresh memory costs more than the
    // copies.
    if (fresh) exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-2000");

    // What to do: with -f, every file named; else new and changed files,
    // and the vanished ones out.
    std::vector<const FileInfo*> todo;
    if (single) {
        for (const FileInfo& f : files) todo.push_back(&f);
    } else {
        std::map<std::string, Stored> stored;
        sqlite3_stmt* q = nullptr;
        // A document of a text type without its displayed text counts as
        // changed: the index was made before texts were kept.
        if (sqlite3_prepare_v2(db,
                               "SELECT d.id, d.file, d.size, d.mtime, d.mtimens, d.catsig,"
                               " d.type NOT BETWEEN 1 AND 9 OR EXISTS(SELECT 1 FROM rendition r WHERE r.id = d.id)"
                               " FROM docs d",
                               -1, &q, nullptr) != SQLITE_OK) {
            why = sqlite3_errmsg(db);
            sqlite3_close(db);
            return die("cannot read the index: " + why);
        }
        while (sqlite3_step(q) == SQLITE_ROW) {
            const char* f = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
            const char* cs = reinterpret_cast<const char*>(sqlite3_column_text(q, 5));
            stored[f ? f : ""] = Stored{sqlite3_column_int64(q, 0), sqlite3_column_int64(q, 2),
                                        sqlite3_column_int64(q, 3), sqlite3_column_int64(q, 4), cs ? cs : "",
                                        sqlite3_column_int(q, 6) != 0};
        }
        sqlite3_finalize(q);
        for (const FileInfo& f : files) {
            auto it = stored.find(f.rel);
            auto ce = catalog.find(f.rel);
            std::string sig = ce == catalog.end() ? "" : ce->second.raw;
            if (it != stored.end()) {
                const Stored& s = it->second;
                if (s.size == f.st.st_size && s.mtime == f.st.st_mtim.tv_sec && s.mtimens == f.st.st_mtim.tv_nsec &&
                    s.catsig == sig && (s.rendered || !renditions))
                    continue;
            }
            todo.push_back(&f);
        }
        for (const auto& s : stored)
            if (!byName.count(s.first)) gone.push_back(s.first);
    }

    // Documents are read and formatted with no lock held: for an update,
    // all of them first, and then one transaction removes, replaces and adds
    // them. A new index is nobody else's until it is renamed into place, so
    // its documents go in as they are read, one thread reading, formatting
    // and numbering words while the other writes; the buffers of one
    // document serve a later one (fresh memory costs more than the copying
    // it saves).
    double formatTime = 0, t0 = now(), writeTime = 0;
    size_t skipped = 0, textBytes = 0, added = 0;
    // Fills *d with document i of todo; false when it is skipped.
    auto readDoc = [&](size_t i, DocRecord* d, std::string* content) {
        const std::string& rel = todo[i]->rel;
        std::string path = ddir + rel;
        // The folder may change while it is indexed: a file that has become
        // a link since the scan is not followed.
        struct stat fst;
        if (lstat(path.c_str(), &fst) != 0 || !S_ISREG(fst.st_mode)) {
            warn("skipping " + escaped(path) + ": no longer a file");
            skipped++;
            return false;
        }
        auto ce = catalog.find(rel);
        const CatalogEntry* e = ce == catalog.end() ? nullptr : &ce->second;
        std::string err;
        d->file = rel;
        // Plain text is read once: for its type and as its text.
        bool haveContent = false;
        if (e && e->hasType) {
            d->type = e->type;
        } else {
            haveContent = fst.st_size < (64 << 20) && readFile(path, content);
            if (!haveContent) readFile(path, content, 8192);
            d->type = detectType(rel, content->substr(0, 8192));
            if (d->type == 0) {
                warn("skipping " + escaped(path) + ": binary file of no known type");
                skipped++;
                return false;
            }
        }
        double ft0 = now();
        std::string filter = hasText(d->type) ? filterCommand(d->type, path) : "";
        if (haveContent && hasText(d->type) && filter.empty()) {
            d->body.swap(*content);
        } else if (!displayedText(d->type, path, &d->body, &err)) {
            warn("skipping " + escaped(path) + ": " + err);
            skipped++;
            return false;
        }
        if (!filter.empty()) formatTime += now() - ft0;
        textBytes += d->body.size();
        d->title = e && e->hasTitle ? e->title : deriveTitle(d->type, d->body);
        if (d->title.empty()) d->title = rel.substr(rel.rfind('/') + 1);
        long fileDate = dateFromUnix(fst.st_mtim.tv_sec);
        d->date = e && e->hasDate ? e->date : fileDate;
        d->mdate = e && e->hasModified ? e->modified : fileDate;
        d->owner = e && e->hasOwner ? e->owner : ownerName(fst.st_uid);
        d->security = e && e->hasSecurity ? e->security : 0;  // an update keeps the stored one
        d->comps = e && e->hasComps ? e->comps : "";
        d->size = fst.st_size;
        d->mtime = fst.st_mtim.tv_sec;
        d->mtimens = fst.st_mtim.tv_nsec;
        d->catsig = e ? e->raw : "";
        added++;
        return true;
    };

    auto w = std::make_unique<Writer>(db, name);
    w->keepRenditions(renditions);
    auto failWrite = [&]() {
        w.reset();
        exec(db, "ROLLBACK");
        sqlite3_close(db);
        if (fresh) unlink(newPath.c_str());
        return die("cannot write the index: " + why);
    };
    Progress progress(todo.size());
    std::vector<DocRecord> docs;
    std::vector<bool> catSecurity;  // of docs: whether the catalogue gives the security value
    if (fresh) {
        // Written in one go, the index would only rewrite its segments by
        // merging them as it grows; later updates merge as usual.
        if (!exec(db, "INSERT INTO body(body, rank) VALUES('automerge', 0)", &why) ||
            !exec(db, "BEGIN IMMEDIATE", &why) || !w->loadTerms(&why))
            return failWrite();
        // A ring of slots: the reader fills them in order, the writer
        // empties them in order.
        struct Slot {
            DocRecord d;
            Writer::Indexed x;
            size_t file = 0;
        };
        constexpr size_t kSlots = 8;
        std::vector<Slot> ring(kSlots);
        std::mutex mu;
        std::condition_variable filled, freed;
        size_t produced = 0, consumed = 0;
        bool stop = false, finished = false;
        std::thread reader([&] {
            std::string content;
            for (size_t i = 0; i < todo.size(); i++) {
                size_t at;
                {
                    std::unique_lock<std::mutex> lk(mu);
                    freed.wait(lk, [&] { return stop || produced - consumed < kSlots; });
                    if (stop) break;
                    at = produced % kSlots;
                }
                Slot& sl = ring[at];
                if (!readDoc(i, &sl.d, &content)) continue;
                w->index(sl.d, &sl.x);
                sl.file = i;
                {
                    std::lock_guard<std::mutex> lk(mu);
                    produced++;
                }
                filled.notify_one();
            }
            // While the last documents are written.
            w->gatherTriples();
            {
                std::lock_guard<std::mutex> lk(mu);
                finished = true;
            }
            filled.notify_one();
        });
        bool ok = true;
        for (;;) {
            Slot* sl;
            {
                std::unique_lock<std::mutex> lk(mu);
                filled.wait(lk, [&] { return produced > consumed || finished; });
                if (produced == consumed) break;
                sl = &ring[consumed % kSlots];
            }
            progress.tick(sl->file);
            double w0 = now();
            ok = w->store(sl->d, sl->x, &why);
            writeTime += now() - w0;
            {
                std::lock_guard<std::mutex> lk(mu);
                consumed++;
                stop = !ok;
            }
            freed.notify_one();
            if (!ok) break;
        }
        reader.join();
        if (!ok) return failWrite();
    } else {
        docs.reserve(todo.size());
        DocRecord d;
        std::string content;
        for (size_t i = 0; i < todo.size(); i++) {
            progress.tick(i);
            if (!readDoc(i, &d, &content)) {
                gone.push_back(todo[i]->rel);  // an older version must not stay
                continue;
            }
            auto ce = catalog.find(d.file);
            catSecurity.push_back(ce != catalog.end() && ce->second.hasSecurity);
            docs.push_back(std::move(d));
            d = DocRecord();
        }
    }
    progress.tick(todo.size());

    // An update decides inside its transaction what each file replaces, so
    // that runs at the same time (a full run and one with -f) each find the
    // other's result. A replaced document keeps its security value unless
    // the catalogue gives one: the value may have been set since
    // (dmFieldUpd).
    double w0 = now();
    size_t changed = 0, removed = 0;
    bool any = fresh || !gone.empty() || !docs.empty();
    if (any) {
        if (!fresh && !exec(db, "BEGIN IMMEDIATE", &why)) {
            w.reset();
            sqlite3_close(db);
            return die("cannot lock the index: " + why);
        }
        sqlite3_stmt* find = nullptr;
        bool ok = fresh || sqlite3_prepare_v2(db, "SELECT id, security FROM docs WHERE file = ?", -1, &find,
                                              nullptr) == SQLITE_OK;
        if (!ok) why = sqlite3_errmsg(db);
        // Takes out the document of that file, if indexed: 1, else 0; -1 on failure.
        auto takeOut = [&](const std::string& rel, long* security) {
            sqlite3_reset(find);
            sqlite3_bind_text(find, 1, rel.data(), int(rel.size()), SQLITE_STATIC);
            int rc = sqlite3_step(find);
            if (rc == SQLITE_DONE) return 0;
            if (rc != SQLITE_ROW) {
                why = sqlite3_errmsg(db);
                return -1;
            }
            long long id = sqlite3_column_int64(find, 0);
            if (security) *security = long(sqlite3_column_int64(find, 1));
            sqlite3_reset(find);
            return w->remove(id, &why) ? 1 : -1;
        };
        for (size_t i = 0; ok && !fresh && i < gone.size(); i++) {
            int r = takeOut(gone[i], nullptr);
            ok = r >= 0;
            removed += size_t(std::max(r, 0));
            if (single && r == 0 && lstat((ddir + gone[i]).c_str(), &st) != 0)
                warn("no file " + escaped(ddir + gone[i]) + ", and none in the index");
        }
        for (size_t i = 0; ok && i < docs.size(); i++) {
            long security = 0;
            int r = takeOut(docs[i].file, &security);
            if (r == 1) {
                changed++;
                if (!catSecurity[i]) docs[i].security = security;
            }
            ok = r >= 0 && w->insert(docs[i], &why);
        }
        sqlite3_finalize(find);
        if (ok) ok = w->flushTerms(&why);
        if (ok) ok = addChurn(db, sqlite3_int64(changed + removed), &why);
        if (!ok || !exec(db, "COMMIT", &why)) return failWrite();
        any = fresh || changed + removed + docs.size() > 0;
    }
    w.reset();
    writeTime += now() - w0;
    if (fresh && !exec(db,
                       "INSERT INTO body(body, rank) VALUES('automerge', 4);"
                       "PRAGMA synchronous=FULL; PRAGMA journal_mode=WAL",
                       &why)) {
        sqlite3_close(db);
        return die("cannot finish the index: " + why);
    }
    // A failed compaction leaves the update in place; only a compaction
    // asked for makes the run fail.
    std::string compacted;
    if ((!fresh || compact) && !maintainIndex(db, compact, &compacted, &why)) {
        if (compact) {
            sqlite3_close(db);
            return die("cannot compact the index: " + why);
        }
        warn("cannot compact the index: " + why);
    }
    sqlite3_int64 total = 0;
    scalar(db, "SELECT count(*) FROM docs", &total);
    if (sqlite3_close(db) != SQLITE_OK) return die("cannot close the index");

    if (fresh && rename(newPath.c_str(), idxPath.c_str()) != 0) return die("cannot rename " + newPath);
    unlink((newPath + "-wal").c_str());
    unlink((newPath + "-shm").c_str());

    // A run with -f leaves the settings as the last full run wrote them;
    // the catalogue is named last (CAT), for the runs with -f.
    if (!single) {
        std::string header = "# Full-text database " + name + ", written by ftindex.";
        std::string cfg = header + "\nPTH=" + ddir + "\nREF=" + refPath + "\nIDX=" + idxPath + "\n";
        if (!catalogPath.empty()) cfg += "CAT=" + absolute(catalogPath) + "\n";
        // The other lines (the word settings, comments) stay as they were.
        for (size_t pos = 0; pos < oldCfg.size();) {
            size_t eol = oldCfg.find('\n', pos);
            if (eol == std::string::npos) eol = oldCfg.size();
            std::string line = oldCfg.substr(pos, eol - pos);
            pos = eol + 1;
            std::string key = line.substr(0, line.find('='));
            key.erase(0, std::min(key.size(), key.find_first_not_of(" \t")));
            key.erase(key.find_last_not_of(" \t\r") + 1);
            if (line == header || key == "PTH" || key == "REF" || key == "IDX") continue;
            if (key == "CAT" && !catalogPath.empty()) continue;
            cfg += line + "\n";
        }
        std::string old;
        if ((!readFile(cfgPath, &old) || old != cfg) && !writeFileAtomic(cfgPath, cfg))
            return die("cannot write " + cfgPath);
    }
    struct stat rst;
    if (!refPath.empty() && (any || stat(refPath.c_str(), &rst) != 0) && !touchRef(refPath))
        return die("cannot touch " + refPath);
    // The list is done with, unless the server added to it meanwhile.
    if (haveStale && lstat(staleList.c_str(), &rst) == 0 && rst.st_size == staleSt.st_size) unlink(staleList.c_str());

    if (!gQuiet) {
        fprintf(stderr,
                "%s: %s: %zu added, %zu changed, %zu removed, %zu skipped; %lld documents%s%s; %.2f s "
                "(formatters %.2f s, writing %.2f s, %.1f MB/s of text)\n",
                gProg, name.c_str(), added - std::min(added, changed), changed, removed, skipped, (long long)total,
                compacted.empty() ? "" : "; index ", compacted.c_str(), now() - t0, formatTime, writeTime,
                writeTime > 0 ? textBytes / 1e6 / writeTime : 0.0);
    }
    return 0;
}

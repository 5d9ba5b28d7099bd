// ftpublish: hands a database that ftindex built on one host to the servers
// of other hosts as a whole, consistent file.
//
//   ftpublish [-q] [-k KEEP] [-d DOC_DIR] -s SETTINGS_DIR -n NAME -o PUBLISH_DIR
//
// SETTINGS_DIR is the folder ftindex wrote NAME.cfg into; PUBLISH_DIR is the
// settings folder the servers read (FULSEARCH), on their own disk or on
// shared storage. Each run:
//   1. copies the index with the storage library's online backup, inside one
//      read transaction, so an ftindex run going on at the same time is seen
//      either wholly or not at all, into a temporary file of PUBLISH_DIR;
//   2. turns the copy's journal mode from WAL to DELETE, checks it, syncs it
//      and renames it to NAME.ftdb.STAMP: every version has a name of its
//      own, so no write-ahead log of an older file can ever be applied to it;
//   3. writes NAME.cfg (IDX= names the new file) through a rename and moves
//      NAME.ref forward: a server reopens a database whose settings text or
//      reference file changed, at its next search;
//   4. removes the older versions but the KEEP newest (default 2: the new
//      one and the one that servers may still be reading).
// A lock file in PUBLISH_DIR keeps two runs for one database apart.
//
// PTH (the documents' folder) is copied from SETTINGS_DIR's settings unless
// -d names the folder under which the servers see the documents.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "FtStore.h"

using namespace ft;

namespace {

bool gQuiet = false;

int die(const std::string& msg) {
    fprintf(stderr, "ftpublish: %s\n", msg.c_str());
    return 1;
}

int usage() {
    fprintf(stderr, "usage: ftpublish [-q] [-k KEEP] [-d DOC_DIR] -s SETTINGS_DIR -n NAME -o PUBLISH_DIR\n");
    return 2;
}

// An existing folder as an absolute path without a trailing slash; "" when
// it is none.
std::string folder(const std::string& path) {
    char buf[PATH_MAX];
    struct stat st;
    if (!realpath(path.c_str(), buf) || stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return buf;
}

bool syncPath(const std::string& path, bool dir) {
    int fd = open(path.c_str(), (dir ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    return close(fd) == 0 && ok;
}

// Sortable and unique enough for one database in one folder (the lock keeps
// runs apart; the nanoseconds keep two runs in one second apart).
std::string stamp() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    gmtime_r(&ts.tv_sec, &tm);
    char buf[64];
    size_t n = strftime(buf, sizeof buf, "%Y%m%dT%H%M%S", &tm);
    snprintf(buf + n, sizeof buf - n, ".%09ld", ts.tv_nsec);
    return buf;
}

void removeVersion(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
}

// Copies the index at src into the new file dst as one consistent snapshot,
// in journal mode DELETE. false with *why; dst is then removed.
bool copyIndex(const std::string& src, const std::string& dst, std::string* why) {
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    auto fail = [&](const std::string& what, sqlite3* db) {
        *why = what + (db ? std::string(": ") + sqlite3_errmsg(db) : std::string());
        sqlite3_close(from);
        sqlite3_close(to);
        removeVersion(dst);
        return false;
    };
    if (sqlite3_open_v2(src.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return fail("cannot open " + src, from);
    sqlite3_busy_timeout(from, 10000);
    // dst exists (createTemp made it, empty); it is not opened through a link.
    if (sqlite3_open_v2(dst.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK)
        return fail("cannot create " + dst, to);
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    if (!b) return fail("cannot copy " + src, to);
    // All pages in one step: one read transaction on the source throughout.
    int rc;
    for (int tries = 0; (rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED; tries++) {
        if (tries == 100) break;
        usleep(100 * 1000);
    }
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) return fail("cannot copy " + src + ": " + sqlite3_errstr(rc), nullptr);
    if (!exec(to, "PRAGMA journal_mode=DELETE", why)) return fail("cannot leave WAL mode: " + *why, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string mode, check;
    if (sqlite3_prepare_v2(to, "PRAGMA journal_mode", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(to, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        check = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    if (mode != "delete") return fail("the copy stays in journal mode " + mode, nullptr);
    if (check != "ok") return fail("the copy fails its check: " + check, nullptr);
    if (sqlite3_close(to) != SQLITE_OK) {
        to = nullptr;
        return fail("cannot close " + dst, nullptr);
    }
    to = nullptr;
    sqlite3_close(from);
    from = nullptr;
    if (!syncPath(dst, false)) return fail("cannot sync " + dst + ": " + strerror(errno), nullptr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string settingsDir, name, publishDir, docDir;
    long keep = 2;
    int opt;
    while ((opt = getopt(argc, argv, "qk:d:s:n:o:")) != -1) {
        switch (opt) {
            case 'q': gQuiet = true; break;
            case 'd': docDir = optarg; break;
            case 's': settingsDir = optarg; break;
            case 'n': name = optarg; break;
            case 'o': publishDir = optarg; break;
            case 'k': {
                char* end = nullptr;
                keep = strtol(optarg, &end, 10);
                if (*end || keep < 1 || keep > 1000) return die("-k wants a number from 1 to 1000");
                break;
            }
            default: return usage();
        }
    }
    if (optind != argc || settingsDir.empty() || name.empty() || publishDir.empty()) return usage();
    if (!validName(name.c_str()))
        return die("bad database name \"" + name + "\": use letters, digits, '_' and '-' (at most 63)");
    std::string sdir = folder(settingsDir), pdir = folder(publishDir);
    if (sdir.empty()) return die("settings folder " + settingsDir + " does not exist");
    if (pdir.empty()) return die("publishing folder " + publishDir + " does not exist");
    if (sdir == pdir) return die("the publishing folder must not be the one ftindex writes");

    std::string srcCfg = sdir + "/" + name + ".cfg", text;
    if (!readFile(srcCfg, &text, 1 << 20)) return die("no database " + name + " in " + sdir);
    std::string pth = settingsValue(text, "PTH");
    if (!docDir.empty()) {
        pth = folder(docDir);
        if (pth.empty()) return die("documents folder " + docDir + " does not exist");
        pth += "/";
    }
    if (pth.empty()) return die(srcCfg + " names no documents folder (PTH)");
    if (pth.find('\n') != std::string::npos || pdir.find('\n') != std::string::npos)
        return die("a folder name with a line break cannot go into a settings file");

    // Another user who may write in PUBLISH_DIR could plant links there:
    // the lock and the reference file are never opened through one, and
    // new files get unpredictable names and are created, never reused.
    std::string lockPath = pdir + "/." + name + ".publish";
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0)
        return die("cannot lock " + lockPath + ": " + (errno == ELOOP ? "it is a symbolic link" : strerror(errno)));

    std::string version = name + ".ftdb." + stamp();
    std::string tmp, target = pdir + "/" + version;
    int tfd = createTemp(pdir + "/." + version + ".tmp", 0644, &tmp);
    if (tfd < 0) return die("cannot create a temporary file in " + pdir + ": " + strerror(errno));
    close(tfd);
    std::string why;
    if (!copyIndex(indexPathOf(srcCfg, text), tmp, &why)) return die(why);
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        removeVersion(tmp);
        return die("cannot rename " + tmp + ": " + strerror(errno));
    }
    syncPath(pdir, true);

    // The settings the servers read: where the documents are, the reference
    // file and the new index; the word settings and comments as ftindex
    // wrote them.
    std::string cfgPath = pdir + "/" + name + ".cfg", refPath = pdir + "/" + name + ".ref";
    std::string cfg = "# Full-text database " + name + ", published by ftpublish from " + sdir +
                      ".\nPTH=" + pth + "\nREF=" + refPath + "\nIDX=" + target + "\n";
    for (const std::string& line : contentLines(text)) {
        std::string key = line.substr(0, line.find('='));
        key.erase(0, std::min(key.size(), key.find_first_not_of(" \t")));
        key.erase(key.find_last_not_of(" \t") + 1);
        if (key == "PTH" || key == "REF" || key == "IDX") continue;
        cfg += line + "\n";
    }
    if (!writeFileAtomic(cfgPath, cfg)) return die("cannot write " + cfgPath + ": " + strerror(errno));
    syncPath(pdir, true);
    if (!touchRef(refPath, true))
        return die("cannot touch " + refPath + ": " + (errno == ELOOP ? "it is a symbolic link" : strerror(errno)));

    // Versions sort by their stamps; the newest KEEP stay.
    std::vector<std::string> versions;
    std::string prefix = name + ".ftdb.";
    if (DIR* d = opendir(pdir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.compare(0, prefix.size(), prefix) != 0) continue;
            std::string rest = n.substr(prefix.size());
            if (rest.empty() || rest.find_first_not_of("0123456789T.") != std::string::npos) continue;
            versions.push_back(n);
        }
        closedir(d);
    }
    std::sort(versions.begin(), versions.end());
    size_t removed = 0;
    for (size_t i = 0; i + size_t(keep) < versions.size(); i++) {
        if (versions[i] == version) continue;
        removeVersion(pdir + "/" + versions[i]);
        removed++;
    }
    close(lock);
    if (!gQuiet) fprintf(stderr, "ftpublish: %s: %s published, %zu older removed\n", name.c_str(), target.c_str(), removed);
    return 0;
}

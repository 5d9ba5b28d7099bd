/* libvolmux: makes documents spread over several CDs appear under one
 * document tree. The library is loaded into a host program ahead of the C
 * library (LD_PRELOAD) and interposes the host's stat, stat64, fopen, fopen64
 * and exit; those keep the C library's own declarations and are not repeated
 * here. This header declares what a host may call or set directly.
 *
 * Texts that the library returns stay the library's and are valid until the
 * next call of the same function. Nothing here is thread-safe.
 */
#ifndef VOLMUX_H
#define VOLMUX_H

#include <stdio.h>
#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- CD registry and resource file ---- */

/* The registered CD paths, heap copies in registration order; room for 16. */
extern char* dev[16];
extern int nDev;
/* Path of the resource file: set by the host, never by the library. */
extern char* cdresFile;
/* For the host's own use; the library never reads or writes it. */
extern char* resourceFileDate;

/* Appends a copy of str ("NULL" for a null pointer); a 17th entry is refused
 * with "Maximum # of CDs exceeded". */
void addDev(char* str);
/* Replaces the registry by the first word of each line of cdresFile (at most
 * 16 entries). 1 read, 0 not opened (registry unchanged). */
int readResourceFile(void);
/* Writes the registry to cdresFile, one entry a line. 1 written, 0 not opened. */
int writeResourceFile(void);
/* cdresFile's modification date as the listing shows it, month, day and time
 * or year joined ("Apr2814:12"); "" when the listing cannot be read. */
char* getResourceFileDate(void);

/* The known CD titles: the title of CD identity number n is titles[n - 1];
 * num_titles (86) of them are usable. cd_ids holds the identity numbers of
 * the set's own CDs by internal number 0, 1, 2. */
extern char* titles[];
extern int num_titles;
extern int cd_ids[3];
/* The title of CD id, or "VXA CD with ID number %d" for an unknown one. */
char* cd_title(int id);

/* Which CD is mounted at the directory path: 1 the one with identity number
 * id, 2 another CD or other contents, 3 an empty or unreadable directory. */
int verifyFingerPrint(char* path, int id);

extern char installDir[256];
extern char homeDir[256];
extern char tmpStr[256];
/* The user's tree, "installDir/VORACD/USER", set by createUserTree. */
extern char* userRoot;
/* 1 when the installation under installDir is complete (and userRoot set). */
int createUserTree(void);
/* Always 1; does nothing else. */
int cleanUserTree(void);

/* ---- File-access interception and CD linking ---- */

/* The C library's stat, fopen and exit, bound on first use. */
extern int (*orig_stat)(const char* path, struct stat* buf);
extern FILE* (*orig_fopen)(const char* path, const char* mode);
extern void (*orig_exit)(int status);
/* The C library's stat as bound by driver_init. */
extern int (*torig_stat)(const char* path, struct stat* buf);
/* 1 once the library is initialised (or driver_init has run). */
extern int initDone;

/* Marks the library initialised without its other start-up steps, binds
 * orig_fopen and torig_stat and returns the C library's stat. */
int (*driver_init(void))(const char* path, struct stat* buf);
/* base is the tree's base ending in '/'. link_common: 1 when base "kitbag"
 * resolves, re-pointing it at the first reachable internal CD if needed.
 * link_cdnum_common: 1 when base "kitbag" now points at CD id's kitbag. */
int link_common(char* base);
int link_cdnum_common(char* base, int id);
/* Hooks of the interposed functions; they do nothing. */
void new_fopen(const char* path, const char* mode);
void new_exit(int status);
void new_stat(char* path);

/* ---- Image maps ---- */

/* The last left-click position, set by the host. */
extern int leftMouseX;
extern int leftMouseY;
/* The link that the map file at path gives the point (x, y): a rectangle's,
 * else the default link (possibly ""); null when the file cannot be read. */
char* getHtmlFromMapFile(char* path, int x, int y);
/* Resolves a ".map" path at (leftMouseX, leftMouseY) into the log; always 0. */
int Xnew_stat(char* path);

/* ---- Process, signal and environment helpers ---- */

/* Runs cmd with "sh -c" and waits for it: its exit code, or -1 when it could
 * not be started or waited for or was ended by a signal. */
int systemWait(char* cmd);
/* Catches SIGHUP, SIGINT, SIGQUIT and SIGTERM with handleSignal, which
 * returns without ending the host. */
void catchSignals(void);
void (*setSignal(int sig, void (*handler)(int)))(int);
void handleSignal(int sig);
/* Prints "Error : <message> \n" on standard error (message cut at 999 bytes). */
void errorMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* Discards everything. */
void logit(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* Formats a command (at most 1999 bytes, else refused with -1) and runs it
 * with system(). Quote every value that is not a fixed word. */
int doSystem(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* 1 when the formatted path (at most 499 bytes) is readable, else 0. */
int doesFileExist(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* 1 when the directory has no entry but "." and "..", or cannot be opened. */
int isEmptyDir(char* path);
/* The same question asked of a long listing: 1 when it shows "total 0". */
int orig_isEmptyDir(char* path);
/* dst (256 bytes) gets TMPDIR and is returned; without a usable TMPDIR it gets
 * "/usr/tmp" (under the platform root) and the result is null. */
char* getInstallDir(char* dst);
/* dst (256 bytes) gets the user's home directory (HOME, else the password
 * file's entry, else " "); returns dst. */
char* getHomeDir(char* dst);

#ifdef __cplusplus
}
#endif

#endif

// The lock-owner exchange, both halves.
//
// Answering: on SIGUSR2 a connection process writes the name of its
// logged-in user, followed by a newline, into the lock-info file, where the
// process that asked reads it.
//
// The file is written by the signal handler itself, with open/write/close
// only, so the name reaches it as plain text whatever it holds (quotes,
// "$(...)", backticks): nothing is run. The name is kept in a block of its
// own that the handler reads; setting it blocks SIGUSR2 for the moment the
// block is swapped, so the handler never sees a half-changed name.
// Asking (ymLockInfoAsk): the holder of a lock is found in the kernel's lock
// tables; only a connection process of this same server is signalled (any
// other process could be ended by SIGUSR2, whose default action is to
// terminate), and askers take turns through an exclusive lock on a
// companion file, so that none reads or removes another's answer. The
// answer is read only from a regular file of the server's own user, opened
// without following links: the file's folder is writable by everyone.
#ifndef YM_LOCK_INFO_H
#define YM_LOCK_INFO_H

#include <cstddef>
#include <cstdio>

// Fixes the file's path (the lock-info file under the platform root). Call
// once, before the SIGUSR2 handler is installed. Returns 0 if the path does
// not fit.
int ymLockInfoInit();

// The rooted path of the lock-info file (valid after ymLockInfoInit).
const char* ymLockInfoPath();

// Records the user name to answer with (len bytes of name; any length).
void ymLockInfoSetUser(const char* name, size_t len);

// Writes the recorded name and a newline into the file, replacing it.
// Async-signal-safe; keeps errno. Returns 0 on success, -1 on failure.
int ymLockInfoWrite();

// The pid of the process holding a lock that conflicts with an exclusive
// lock on the open file fd (a record lock, or a flock lock from the
// kernel's table), or -1. A lock of this process through another
// descriptor is returned only when no other process holds one.
int ymLockHolder(int fd);

// True when pid is a connection process of this same server: the same
// program, started by the same listener (or this process itself).
bool ymIsServerProcess(int pid);

// What a holder that is not one of this server's connection processes is
// described as; it is not asked.
extern const char YM_LOCK_OTHER_PROGRAM[];

// Asks the holder of the lock on fd for its user's name. Returns out, holding
// the first line of the answer with its newline (at most cap - 1 bytes), or
// YM_LOCK_OTHER_PROGRAM's text for a holder outside the server, or null when
// nobody holds a conflicting lock or no answer came within two seconds.
char* ymLockInfoAsk(int fd, char* out, size_t cap);

// The two readers of untrusted text above, on their own so that they can be
// tried on any bytes.
//
// An answer of n bytes as read into out (cap bytes): true, with out cut
// after its first newline, when it holds a whole line (or fills out).
bool ymLockAnswerLine(char* out, long n, size_t cap);
// The holder found in a table in the format of /proc/locks for the file
// (dev, ino), as ymLockHolder; -1 when none.
int ymLockTableHolder(FILE* table, unsigned long dev, unsigned long ino);

#endif

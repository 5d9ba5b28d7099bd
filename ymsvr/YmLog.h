// The server's log: every run-time message goes through ymLog, which hands it
// to syslog(3) (ident "ymsvr", with the process id, so the system log and
// the journal record time, host and process) with the connection's context
// in front of the message's own text:
//   client=192.0.2.7:40112 user=anna ymsvr: cannot open database-x 3 2 1
// The client is the connection's peer (none in the listening process); the
// user is the one the last login named (none before it).
#ifndef YM_LOG_H
#define YM_LOG_H

#include <syslog.h>

#include <string>

// Opens the log for the server. With echo, and where standard error is not
// the journal's stream (systemd sets JOURNAL_STREAM to it), each message is
// also written to standard error, so that a server started by hand shows its
// log. The server echoes only once it serves: until then standard error
// holds exactly its start-up errors.
void ymLogOpen(bool echo);

// Logs the text made of fmt like syslog(priority, fmt, ...), after the
// context. priority carries the facility, as syslog's does.
void ymLog(int priority, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// "client=ADDR user=NAME " as far as known; "" when neither is.
std::string ymLogContext();

// Whether standard error is the journal's stream of the service.
bool ymLogToJournal();

// Tells the service manager that started the server (NOTIFY_SOCKET, a
// datagram socket's path, or "@name" for an abstract one) that it is ready:
// its port is bound and listening and its models are set up, so that a
// client started after `systemctl start` finds it. Nothing without the
// variable, which is removed so that connection processes do not inherit it.
void ymNotifyReady();

#endif

"""Starting the real server and the gateway on loopback for the browser
test and the screenshot script: ymsvr on a settings folder and a platform
root, drusk-web in front of it, both ended by pid.

    with Stack(build_dir, data_dir, root_dir) as s:
        s.url   # http://127.0.0.1:PORT/
"""
import os
import select
import signal
import socket
import subprocess
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def mirror_root(build_root, root):
    """The build's platform root as links, with the stand-ins of the
    spooler, remote shell and mail transfer agent (jobs land in the root)."""
    for folder, dirs, files in os.walk(build_root):
        rel = os.path.relpath(folder, build_root)
        os.makedirs(os.path.join(root, rel), exist_ok=True)
        for d in list(dirs):
            if os.path.islink(os.path.join(folder, d)):
                dirs.remove(d)
                files.append(d)
        for f in files:
            os.symlink(os.path.join(folder, f), os.path.join(root, rel, f))
    for rel, standin in (("usr/bin/lp", "lp"), ("usr/bsd/rsh", "rsh"),
                         ("usr/lib/sendmail", "sendmail")):
        p = os.path.join(root, rel)
        if os.path.lexists(p):
            os.unlink(p)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        os.symlink(os.path.join(build_root, "usr/lib/ym-standins", standin), p)


class Stack:
    def __init__(self, build, data, root, log_dir, web_args=(), server_env=None):
        self.build = build
        self.procs = []
        env = dict(os.environ, FULSEARCH=data, YM_ROOT=root)
        env.update(server_env or {})
        env.pop("FULPATH", None)
        bin_dir = os.path.join(build, "bin")
        # A port taken between the look and the bind: try another.
        for _ in range(3):
            self.server_port = free_port()
            args = [os.path.join(bin_dir, "ymsvr"), "-p", str(self.server_port)]
            if os.geteuid() == 0:
                args += ["-u", "root"]
            log = open(os.path.join(log_dir, "ymsvr.log"), "ab")
            srv = subprocess.Popen(args, env=env, stdout=log, stderr=log,
                                   stdin=subprocess.DEVNULL)
            if self._wait_listening(srv, self.server_port):
                self.procs.append(srv)
                self.server_pid = srv.pid
                break
            self._end(srv)
        else:
            raise RuntimeError("ymsvr did not start: see %s/ymsvr.log" % log_dir)

        web = subprocess.Popen([os.path.join(bin_dir, "drusk-web"), "--port", "0",
                                "--server", "127.0.0.1:%d" % self.server_port] + list(web_args),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
        self.procs.append(web)
        self.web_pid = web.pid
        # Its first line names the port it serves on.
        line = b""
        deadline = time.monotonic() + 20
        while not line.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([web.stderr], [], [], 0.5)
            if ready:
                c = os.read(web.stderr.fileno(), 1)
                if not c:
                    break
                line += c
        if b"serving http" not in line:
            self.close()
            raise RuntimeError("drusk-web did not start: %r" % line)
        self.url = line.split(b"serving ", 1)[1].split(b" ", 1)[0].decode()
        self.web_log = open(os.path.join(log_dir, "drusk-web.log"), "wb")
        # The rest of its log is drained so that it never blocks on a full pipe.
        self._drain = subprocess.Popen(["cat"], stdin=web.stderr, stdout=self.web_log)

    @staticmethod
    def _wait_listening(proc, port):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if proc.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1):
                    return True
            except OSError:
                time.sleep(0.1)
        return False

    @staticmethod
    def _end(proc):
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        # The gateway first: it says goodbye on its connections, which ends
        # their connection processes; then the listener.
        for p in reversed(self.procs):
            self._end(p)
        self.procs = []
        if getattr(self, "_drain", None):
            self._drain.wait(10)
            self._drain = None

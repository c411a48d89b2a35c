#!/usr/bin/python3
"""Runs the README's PostgreSQL lines as written, typed into a shell on a terminal, as a user
who is not root, against a fresh cluster that asks for passwords over TCP (as Debian's does).

usage: readme-postgres.py README BINDIR

`sudo -u postgres CMD` runs CMD as this cluster's administrator (its owner here); the README's
port 8740 becomes a free one, and the last line, which opens the login dialog on a display,
loads the window without one (--quit-after-load) with DEMO's password from a file. Then it
checks that DEMO logs in over HTTP, that a client's command text runs (as the reader role,
with the password init kept), that the database stopped gives the storage fault's 503, and
that no password was ever shown.
"""
import json
import os
import pty
import pwd
import re
import secrets
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

PGBIN = "/usr/lib/postgresql/15/bin"
ROLE_PASSWORD = "rol-" + secrets.token_hex(8)
DEMO_PASSWORD = "demo-" + secrets.token_hex(8)
PROMPT = "README-SHELL rc="


def fail(message):
    print("readme-postgres: " + message, file=sys.stderr)
    sys.exit(1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def readme_lines(readme):
    text = open(readme, encoding="utf-8").read()
    section = text.split("### Many users: the application server on PostgreSQL", 1)
    if len(section) != 2:
        fail("the README has no PostgreSQL section")
    block = re.search(r"\n```\n(.*?)\n```\n", section[1], re.S)
    if not block:
        fail("the PostgreSQL section has no command block")
    return block.group(1).splitlines()


def as_unprivileged(argv):
    """Root runs this again as nobody, in a folder of nobody's own."""
    work = tempfile.mkdtemp(prefix="tarvel-readme-pg-")
    nobody = pwd.getpwnam("nobody")
    os.chown(work, nobody.pw_uid, nobody.pw_gid)
    os.chmod(work, 0o700)
    try:
        env = dict(os.environ, TARVEL_README_WORK=work)
        return subprocess.call(["runuser", "-u", "nobody", "--", "/usr/bin/python3"] + argv, env=env)
    finally:
        shutil.rmtree(work, ignore_errors=True)


class Cluster:
    def __init__(self, work):
        self.data = os.path.join(work, "data")
        self.sockets = os.path.join(work, "sockets")
        os.mkdir(self.sockets)
        admin_password = os.path.join(work, "admin-password")
        with open(admin_password, "w") as out:
            out.write(secrets.token_hex(16) + "\n")
        # Debian's pg_hba.conf: the administrator over the local socket, passwords over TCP.
        subprocess.run([PGBIN + "/initdb", "-D", self.data, "-U", "postgres",
                        "--auth-local=trust", "--auth-host=scram-sha-256",
                        "--pwfile=" + admin_password, "-E", "UTF8", "--locale=C.UTF-8", "-N"],
                       check=True, stdout=subprocess.DEVNULL)
        self.port = None
        for _ in range(8):
            port = free_port()
            started = subprocess.run(
                [PGBIN + "/pg_ctl", "-D", self.data, "-l", os.path.join(work, "server.log"),
                 "-w", "-t", "60", "-o",
                 f"-c listen_addresses=127.0.0.1 -p {port} -k {self.sockets} -c fsync=off",
                 "start"], stdout=subprocess.DEVNULL)
            if started.returncode == 0:
                self.port = port
                break
        if not self.port:
            fail("PostgreSQL did not start")

    def stop(self):
        subprocess.run([PGBIN + "/pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def sudo_shim(work, cluster):
    folder = os.path.join(work, "shim")
    os.mkdir(folder)
    path = os.path.join(folder, "sudo")
    with open(path, "w") as out:
        out.write(f"""#!/bin/sh
[ "$1" = -u ] && [ "$2" = postgres ] || {{ echo "sudo shim: only -u postgres" >&2; exit 1; }}
shift 2
PGHOST={cluster.sockets} PGUSER=postgres exec "$@"
""")
    os.chmod(path, 0o755)
    return folder


class Terminal:
    """A bash on a pseudo-terminal, typed into line by line."""

    ANSWERS = [
        (re.compile(r"Enter password for new role: ?$"), ROLE_PASSWORD),
        (re.compile(r"Enter it again: ?$"), ROLE_PASSWORD),
        (re.compile(r"Password of the PostgreSQL role tarvel: ?$"), ROLE_PASSWORD),
        (re.compile(r"Password for the demo user DEMO: ?$"), DEMO_PASSWORD),
        (re.compile(r"Again: ?$"), DEMO_PASSWORD),
    ]

    def __init__(self, cwd, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve("/bin/bash", ["bash", "--noprofile", "--norc", "--noediting", "-i"], env)
        self.shown = ""
        self.wait_for_prompt(30)

    def read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return False
        try:
            chunk = os.read(self.fd, 4096).decode("utf-8", "replace")
        except OSError:
            return False
        self.shown += chunk
        sys.stdout.write(chunk)
        sys.stdout.flush()
        return True

    def wait_for_prompt(self, timeout, answer=False, wanted=None):
        """Reads until the shell's prompt (and `wanted`, when given) shows; answers prompts."""
        start = len(self.shown)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.read(0.2)
            seen = self.shown[start:]
            if answer:
                tail = seen.rstrip("\n")[-80:]
                for pattern, reply in self.ANSWERS:
                    if pattern.search(tail):
                        marker = len(self.shown)
                        os.write(self.fd, (reply + "\n").encode())
                        start = marker
                        break
            prompts = re.findall(re.escape(PROMPT) + r"(\d+)\$ ", self.shown[start:])
            if wanted is None:
                at_end = re.search(re.escape(PROMPT) + r"(\d+)\$ $", self.shown[start:])
                if at_end:
                    return int(at_end.group(1))
            elif prompts and wanted in self.shown[start:]:
                return int(prompts[-1])
        fail("no prompt in time; the terminal showed:\n" + self.shown[-2000:])

    def run(self, line, timeout=120, wanted=None):
        print(f"\n>>> {line}", flush=True)
        os.write(self.fd, (line + "\n").encode())
        return self.wait_for_prompt(timeout, answer=True, wanted=wanted)

    def close(self):
        os.write(self.fd, b"exit\n")
        os.waitpid(self.pid, 0)


def post(port, path, body, token=None):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{path}",
                                     data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    if token:
        request.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.status, json.loads(answer.read())
    except urllib.error.HTTPError as refused:
        return refused.code, json.loads(refused.read() or b"{}")


def main():
    readme, bindir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.geteuid() == 0:
        return as_unprivileged([os.path.abspath(__file__), readme, bindir])
    work = os.environ.get("TARVEL_README_WORK") or tempfile.mkdtemp(prefix="tarvel-readme-pg-")
    home = os.path.join(work, "home")
    os.mkdir(home)
    cluster = Cluster(work)
    terminal = None
    try:
        http_port = free_port()
        password_file = os.path.join(work, "demo-password")
        with open(password_file, "w") as out:
            out.write(DEMO_PASSWORD + "\n")
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("TARVEL_", "PG", "QT_")) and key != "DISPLAY"}
        env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                   XDG_CONFIG_HOME=os.path.join(home, "config"), PGPORT=str(cluster.port),
                   PATH=sudo_shim(work, cluster) + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                   PS1=PROMPT + "$?$ ", TERM="dumb", LC_ALL="C.UTF-8")
        terminal = Terminal(bindir, env)
        for line in readme_lines(readme):
            line = line.replace("8740", str(http_port))
            wanted = None
            if line.startswith("./tarvel ") or line == "./tarvel":
                line += f" --quit-after-load --password-file {password_file}"
            if " serve " in line:
                wanted = "listening on"
            status = terminal.run(line, wanted=wanted)
            if status != 0:
                fail(f"'{line}' ended with status {status}")

        status, login = post(http_port, "/v1/login", {"user": "DEMO", "password": DEMO_PASSWORD})
        if status != 200:
            fail(f"DEMO's login over HTTP: {status} {login}")
        token = login["token"]
        status, rows = post(http_port, "/v1/providers/DtsPTemporal/records",
                            {"commandText": "SELECT count(*) FROM GN_EMPRE"}, token)
        if status != 200 or rows.get("rows") != [[3]]:
            fail(f"a client's command text as the reader role: {status} {rows}")

        cluster.stop()
        status, down = post(http_port, "/v1/providers/DtsPTemporal/records",
                            {"commandText": "SELECT count(*) FROM GN_EMPRE"}, token)
        if status != 503 or down.get("fault") != "unreachable" or \
                down.get("error") != "Se perdió la conexión con la base de datos.":
            fail(f"the database stopped: {status} {down}")

        terminal.run("kill %1 && wait")
        for secret in (ROLE_PASSWORD, DEMO_PASSWORD):
            if secret in terminal.shown:
                fail("a password was shown on the terminal")
        print("\nreadme-postgres: the README's PostgreSQL lines work as written")
        return 0
    finally:
        if terminal:
            try:
                terminal.close()
            except OSError:
                pass
        cluster.stop()
        if not os.environ.get("TARVEL_README_WORK"):
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

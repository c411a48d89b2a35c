"""What the README tests share: the README's command blocks, a bash on a pseudo-terminal that
types them in and answers the prompts, running as a user who is not root, and HTTP calls."""
import json
import os
import pty
import pwd
import re
import secrets
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

PROMPT = "README-SHELL rc="
PGBIN = "/usr/lib/postgresql/15/bin"


def fail(message):
    print("readme: " + message, file=sys.stderr)
    sys.exit(1)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def readme_lines(readme, heading):
    """The lines of the first command block under the heading."""
    text = open(readme, encoding="utf-8").read()
    section = text.split(heading, 1)
    if len(section) != 2:
        fail("the README has no section " + heading)
    block = re.search(r"\n```\n(.*?)\n```\n", section[1], re.S)
    if not block:
        fail("the section " + heading + " has no command block")
    return block.group(1).splitlines()


def reachable_by(user, *paths):
    """Whether the user may read each path (a folder above the checkout may be closed to it)."""
    return all(subprocess.call(["runuser", "-u", user, "--", "test", "-r", path]) == 0
               for path in paths)


def copy_for(user_work, readme, bindir):
    """The README, the two programs and their libraries copied where the user may read them."""
    copied = os.path.join(user_work, "checkout")
    os.makedirs(os.path.join(copied, "bin"))
    shutil.copy(readme, copied)
    for name in os.listdir(bindir):
        if name in ("tarvel", "tarvel-appserver") or name.endswith(".so"):
            shutil.copy2(os.path.join(bindir, name), os.path.join(copied, "bin"))
    return os.path.join(copied, os.path.basename(readme)), os.path.join(copied, "bin")


def run_unprivileged(script, readme, bindir):
    """Root runs the script again as nobody, in a folder of nobody's own (TARVEL_README_WORK),
    on a copy of the build when the checkout lies where nobody may not read."""
    work = tempfile.mkdtemp(prefix="tarvel-readme-")
    nobody = pwd.getpwnam("nobody")
    try:
        if not reachable_by("nobody", os.path.abspath(script), readme,
                            os.path.join(bindir, "tarvel")):
            script = shutil.copy(script, work)
            shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                     "readme_shell.py"), work)
            readme, bindir = copy_for(work, readme, bindir)
        for folder, _, files in os.walk(work):
            os.chown(folder, nobody.pw_uid, nobody.pw_gid)
            for name in files:
                os.chown(os.path.join(folder, name), nobody.pw_uid, nobody.pw_gid)
        os.chmod(work, 0o700)
        env = dict(os.environ, TARVEL_README_WORK=work)
        return subprocess.call(["runuser", "-u", "nobody", "--", "/usr/bin/python3",
                                os.path.abspath(script), readme, bindir], env=env)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def work_folder():
    return os.environ.get("TARVEL_README_WORK") or tempfile.mkdtemp(prefix="tarvel-readme-")


def user_environment(home, extra_path=None):
    """A clean user's environment: none of the test run's TARVEL_, PG or Qt settings."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("TARVEL_", "PG", "QT_", "SSL_")) and key != "DISPLAY"}
    path = os.environ.get("PATH", "/usr/bin:/bin")
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               PATH=(extra_path + ":" + path) if extra_path else path,
               PS1=PROMPT + "$?$ ", TERM="dumb", LC_ALL="C.UTF-8")
    return env


class Terminal:
    """A bash on a pseudo-terminal, typed into line by line."""

    def __init__(self, cwd, env, answers):
        """answers: (prompt pattern, reply) pairs, each prompt at the end of the output."""
        self.answers = [(re.compile(pattern + r" ?$"), reply) for pattern, reply in answers]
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
                for pattern, reply in self.answers:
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
        try:
            os.write(self.fd, b"exit\n")
            os.waitpid(self.pid, 0)
        except OSError:
            pass  # the shell has gone already

    def end_serving(self, passwords, what):
        """Stops the server the lines started in the background; no password was shown."""
        self.run("kill %1 && wait")
        for password in passwords:
            if password in self.shown:
                fail("a password was shown on the terminal")
        print(f"\nreadme: the README's {what} lines work as written")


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


def sudo_shim(work, cluster, service_user=None):
    """`sudo -u postgres CMD` runs CMD as the cluster's administrator (over its socket);
    `sudo -u SERVICE_USER CMD` and `sudo CMD` run CMD (with its VAR=value words) as the user
    running the test, who stands for both."""
    folder = os.path.join(work, "shim")
    os.mkdir(folder)
    path = os.path.join(folder, "sudo")
    service = f"""
    {service_user}) shift 2; exec env "$@" ;;""" if service_user else ""
    with open(path, "w") as out:
        out.write(f"""#!/bin/sh
if [ "$1" = -u ]; then
    case "$2" in
    postgres) shift 2; exec env -u PGHOSTADDR PGHOST={cluster.sockets} PGUSER=postgres "$@" ;;{service}
    *) echo "sudo shim: no user $2 here" >&2; exit 1 ;;
    esac
fi
{'exec env "$@"' if service_user else 'echo "sudo shim: only -u postgres" >&2; exit 1'}
""")
    os.chmod(path, 0o755)
    return folder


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


def clean_up(terminal, work):
    if terminal:
        terminal.close()
    if not os.environ.get("TARVEL_README_WORK"):
        shutil.rmtree(work, ignore_errors=True)

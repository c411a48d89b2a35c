"""What the README tests share: the README's command blocks, a bash on a pseudo-terminal that
types them in and answers the prompts, running as a user who is not root, and HTTP calls."""
import json
import os
import pty
import pwd
import re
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


def run_unprivileged(script, args):
    """Root runs the script again as nobody, in a folder of nobody's own (TARVEL_README_WORK)."""
    work = tempfile.mkdtemp(prefix="tarvel-readme-")
    nobody = pwd.getpwnam("nobody")
    os.chown(work, nobody.pw_uid, nobody.pw_gid)
    os.chmod(work, 0o700)
    try:
        env = dict(os.environ, TARVEL_README_WORK=work)
        return subprocess.call(["runuser", "-u", "nobody", "--", "/usr/bin/python3",
                                os.path.abspath(script)] + args, env=env)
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

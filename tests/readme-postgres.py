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
import os
import secrets
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from readme_shell import (Cluster, Terminal, clean_up, fail, free_port, post, readme_lines,
                          run_unprivileged, sudo_shim, user_environment, work_folder)

ROLE_PASSWORD = "rol-" + secrets.token_hex(8)
DEMO_PASSWORD = "demo-" + secrets.token_hex(8)
ANSWERS = [
    (r"Enter password for new role:", ROLE_PASSWORD),
    (r"Enter it again:", ROLE_PASSWORD),
    (r"Password of the PostgreSQL role tarvel:", ROLE_PASSWORD),
    (r"Password for the demo user DEMO:", DEMO_PASSWORD),
    (r"Again:", DEMO_PASSWORD),
]


def main():
    readme, bindir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.geteuid() == 0:
        return run_unprivileged(__file__, readme, bindir)
    work = work_folder()
    home = os.path.join(work, "home")
    os.mkdir(home)
    cluster = Cluster(work)
    terminal = None
    try:
        http_port = free_port()
        password_file = os.path.join(work, "demo-password")
        with open(password_file, "w") as out:
            out.write(DEMO_PASSWORD + "\n")
        env = user_environment(home, sudo_shim(work, cluster))
        env["PGPORT"] = str(cluster.port)
        terminal = Terminal(bindir, env, ANSWERS)
        for line in readme_lines(readme, "### Many users: the application server on PostgreSQL"):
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

        terminal.end_serving([ROLE_PASSWORD, DEMO_PASSWORD], "PostgreSQL")
        return 0
    finally:
        cluster.stop()
        clean_up(terminal, work)


if __name__ == "__main__":
    sys.exit(main())

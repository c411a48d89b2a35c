#!/usr/bin/python3
"""Runs docs/deploy.md's database and backup lines as written, typed into shells on a terminal
by a user who is not root, against a fresh cluster that asks for passwords over TCP.

usage: deploy-lines.py DEPLOY_MD BINDIR

What stands in for the machines of the text: `sudo -u postgres CMD` runs CMD as this cluster's
administrator, `sudo -u tarvel CMD` and `sudo CMD` run CMD as the user running the test (the
service user `tarvel` of the text, whose name replaces it in `install --owner`); db.example
is this cluster (PGHOSTADDR, PGPORT); /var/backups/tarvel, /var/lib/tarvel and /etc/tarvel are
folders of the test's own, the dump's date in the restore line is today's. Each part runs in
a shell of its own, started with umask 022. Checks: every line ends with status 0, no password
shows, the backups folder is 0700 and the dump and the SQLite copy 0600, the restored database
has the user that add-user stored and init made the reader role again.
"""
import datetime
import grp
import os
import pwd
import secrets
import stat
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from readme_shell import (PGBIN, Cluster, Terminal, clean_up, fail, readme_lines,
                          run_unprivileged, sudo_shim, user_environment, work_folder)

ROLE_PASSWORD = "rol-" + secrets.token_hex(8)
PROFE_PASSWORD = "profe-" + secrets.token_hex(8)
ANSWERS = [
    (r"Enter password for new role:", ROLE_PASSWORD),
    (r"Enter it again:", ROLE_PASSWORD),
    (r"Password of the PostgreSQL role tarvel:", ROLE_PASSWORD),
    (r"Password for PROFE:", PROFE_PASSWORD),
    (r"Again:", PROFE_PASSWORD),
]


def joined(lines):
    """Lines continued with a backslash typed as one."""
    out = []
    for line in lines:
        if out and out[-1].endswith("\\"):
            out[-1] = out[-1][:-1] + line.lstrip()
        else:
            out.append(line)
    return out


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def admin_query(cluster, sql, database="tarvel"):
    return subprocess.run([PGBIN + "/psql", "-h", cluster.sockets, "-p", str(cluster.port),
                           "-U", "postgres", "-d", database, "-tAc", sql],
                          check=True, capture_output=True, text=True).stdout.strip()


class Deploy:
    def __init__(self, deploy_md, bindir, work, cluster):
        self.deploy_md = deploy_md
        self.cluster = cluster
        self.work = work
        home = os.path.join(work, "home")
        os.mkdir(home)
        self.env = user_environment(home, sudo_shim(work, cluster, "tarvel") + ":" + bindir)
        self.env.update(PGHOSTADDR="127.0.0.1", PGPORT=str(cluster.port))
        self.backups = os.path.join(work, "backups")
        self.pgpass = os.path.join(work, "pgpass")
        with open(self.pgpass, "w") as out:
            out.write(f"db.example:{cluster.port}:tarvel:tarvel:{ROLE_PASSWORD}\n")
        os.chmod(self.pgpass, 0o600)
        self.sqlite = os.path.join(work, "lib", "tarvel.db")
        me = pwd.getpwuid(os.getuid()).pw_name
        group = grp.getgrgid(os.getgid()).gr_name
        self.replaced = [("/var/backups/tarvel", self.backups), ("/etc/tarvel/pgpass", self.pgpass),
                         ("/var/lib/tarvel/tarvel.db", self.sqlite),
                         ("2026-12-23", datetime.date.today().isoformat()),
                         ("--owner tarvel --group tarvel", f"--owner {me} --group {group}")]
        self.shown = ""

    def run_block(self, heading):
        """The first block under the heading, in a new shell; its lines must all succeed."""
        os.umask(0o022)
        terminal = Terminal(self.work, self.env, ANSWERS)
        try:
            for line in joined(readme_lines(self.deploy_md, heading)):
                for before, after in self.replaced:
                    line = line.replace(before, after)
                status = terminal.run(line)
                if status != 0:
                    fail(f"'{line}' ended with status {status}")
        finally:
            self.shown += terminal.shown
            terminal.close()
        return terminal.shown


def check_modes(deploy):
    today = datetime.date.today().isoformat()
    dump = os.path.join(deploy.backups, f"tarvel-{today}.dump")
    for path, wanted in ((deploy.backups, 0o700), (dump, 0o600)):
        if mode_of(path) != wanted:
            fail(f"{path} has mode {mode_of(path):04o}, not {wanted:04o}")


def main():
    deploy_md, bindir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.geteuid() == 0:
        return run_unprivileged(__file__, deploy_md, bindir)
    work = work_folder()
    cluster = Cluster(work)
    try:
        deploy = Deploy(deploy_md, bindir, work, cluster)
        deploy.run_block("## The database")
        deploy.run_block("## Backups")
        deploy.run_block("### PostgreSQL: `pg_dump`")
        check_modes(deploy)

        # A new cluster has no database tarvel yet (the role is made as the text says).
        subprocess.run([PGBIN + "/dropdb", "-h", cluster.sockets, "-p", str(cluster.port),
                        "-U", "postgres", "tarvel"], check=True)
        admin_query(cluster, "DROP ROLE tarvel_reader", "postgres")
        deploy.run_block("**Restore**")
        if admin_query(cluster, "SELECT trim(COD_USUA) FROM GN_USUAR") != "PROFE":
            fail("the restored database lacks the user add-user stored")
        if admin_query(cluster, "SELECT count(*) FROM pg_roles WHERE rolname = 'tarvel_reader'",
                       "postgres") != "1":
            fail("init after the restore did not make the reader role again")

        os.mkdir(os.path.dirname(deploy.sqlite), 0o700)
        made = subprocess.run([os.path.join(bindir, "tarvel-appserver"), "init", "--db",
                               "sqlite:" + deploy.sqlite], env=deploy.env, capture_output=True)
        if made.returncode != 0:
            fail("init of the SQLite database: " + made.stderr.decode())
        shown = deploy.run_block("### SQLite: `VACUUM INTO` while serving")
        copy = os.path.join(deploy.backups, f"tarvel-{datetime.date.today().isoformat()}.db")
        if mode_of(copy) != 0o600:
            fail(f"the SQLite copy has mode {mode_of(copy):04o}, not 0600")
        if "\nok" not in shown.replace("\r", ""):
            fail("integrity_check did not say ok")

        for password in (ROLE_PASSWORD, PROFE_PASSWORD):
            if password in deploy.shown:
                fail("a password was shown on the terminal")
        print("\ndeploy: docs/deploy.md's database and backup lines work as written")
        return 0
    finally:
        cluster.stop()
        clean_up(None, work)


if __name__ == "__main__":
    sys.exit(main())

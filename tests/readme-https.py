#!/usr/bin/python3
"""Runs the README's HTTPS lines as written, typed into a shell on a terminal, as a user who
is not root: a self-signed certificate made by openssl req, serve on every address with it,
and the host trusting it through --ca-file.

usage: readme-https.py README BINDIR

The lines run in a folder of their own, where ./tarvel and ./tarvel-appserver are links to the
build's programs; the README's port 8743 becomes a free one, and the last line, which opens the
login dialog on a display, loads the window without one (--quit-after-load) with DEMO's
password from a file. Then it checks that a client without the certificate is told that the
certificate is not trusted (and of --ca-file), that the certificate in OpenSSL's default store (SSL_CERT_FILE, as the
system's store is read) is trusted, that a name the certificate does not give is refused with
the name it gives, that http:// against it suggests https://, and that no password was ever
shown.
"""
import os
import secrets
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from readme_shell import (Terminal, clean_up, fail, free_port, readme_lines,
                          run_unprivileged,
                          user_environment, work_folder)

DEMO_PASSWORD = "demo-" + secrets.token_hex(8)
ANSWERS = [
    (r"Password for the demo user DEMO:", DEMO_PASSWORD),
    (r"Again:", DEMO_PASSWORD),
]
UNTRUSTED = "el certificado del servidor no es de confianza (self-signed certificate)"
CA_FILE_HINT = "indique con --ca-file"


def main():
    readme, bindir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.geteuid() == 0:
        return run_unprivileged(__file__, readme, bindir)
    work = work_folder()
    home = os.path.join(work, "home")
    here = os.path.join(work, "bin")
    os.mkdir(home)
    os.mkdir(here)
    for program in ("tarvel", "tarvel-appserver"):
        os.symlink(os.path.join(bindir, program), os.path.join(here, program))
    password_file = os.path.join(work, "demo-password")
    with open(password_file, "w") as out:
        out.write(DEMO_PASSWORD + "\n")
    load = f" --user DEMO --quit-after-load --password-file {password_file}"
    terminal = None
    try:
        port = str(free_port())
        terminal = Terminal(here, user_environment(home), ANSWERS)
        for line in readme_lines(readme, "### HTTPS beyond loopback"):
            line = line.replace("8743", port)
            wanted = None
            if line.startswith("./tarvel "):
                line = line.replace(" --user DEMO", load)
            if " serve " in line:
                wanted = "listening on"
            status = terminal.run(line, wanted=wanted)
            if status != 0:
                fail(f"'{line}' ended with status {status}")
        if f"listening on 0.0.0.0:{port} (https)" not in terminal.shown:
            fail("serve did not listen with HTTPS on every address")
        if oct(os.stat(os.path.join(here, "tarvel.key")).st_mode & 0o777) != "0o600":
            fail("the key can be read by others")

        name = os.uname().nodename
        checks = [
            (f"./tarvel --server https://$(hostname):{port}{load}", 1, [UNTRUSTED, CA_FILE_HINT]),
            (f"SSL_CERT_FILE=tarvel.crt ./tarvel --server https://$(hostname):{port}{load}", 0,
             []),
            (f"./tarvel --server https://127.0.0.1:{port} --ca-file tarvel.crt{load}", 1,
             [f"el certificado del servidor es para «{name}», no para «127.0.0.1»"]),
            (f"./tarvel --server http://$(hostname):{port} --ca-file tarvel.crt{load}", 1,
             [f"el servidor habla HTTPS: escriba la dirección con https://, como "
              f"https://{name}:{port}"]),
        ]
        for line, expected, sayings in checks:
            start = len(terminal.shown)
            status = terminal.run(line)
            if status != expected:
                fail(f"'{line}' ended with status {status}, not {expected}")
            for says in sayings:
                if says not in terminal.shown[start:]:
                    fail(f"'{line}' did not say '{says}'")

        terminal.end_serving([DEMO_PASSWORD], "HTTPS")
        return 0
    finally:
        clean_up(terminal, work)


if __name__ == "__main__":
    sys.exit(main())

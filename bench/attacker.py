#!/usr/bin/env python3
"""A logged-in attacker against a fresh `tarvel-appserver serve`, measured from outside.

Starts its own server (SQLite file, or a database on a private PostgreSQL cluster that
tests/appserver/pg-fixture.sh starts), logs in as DEMO and as a second user, and runs the cases
of docs/reliability.md ("A logged-in attacker"): each prints its answer, its time and what the
server's memory did. Usage: bench/attacker.py [BUILD_DIR] [sqlite|postgresql]
"""

import concurrent.futures
import http.client
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSWORD = "demo-attacker"


def rss_mib(pid, field="VmRSS:"):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def children(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


class Peak(threading.Thread):
    """Samples every 20 ms the server's RSS and the sum of PostgreSQL's backends' private
    memory (RssAnon: their shared buffers would be counted once per backend)."""

    def __init__(self, server):
        super().__init__(daemon=True)
        self.server = server
        self.peak = 0.0
        self.backends = 0.0
        self.done = threading.Event()

    def run(self):
        while not self.done.is_set():
            self.peak = max(self.peak, rss_mib(self.server.proc.pid))
            self.backends = max(self.backends, sum(rss_mib(p, "RssAnon:")
                                                   for p in self.server.backends()))
            time.sleep(0.02)

    def stop(self):
        self.done.set()
        self.join()
        if self.server.pg_postmaster:
            return f"{self.peak:.0f} MiB; backends {self.backends:.0f} MiB"
        return f"{self.peak:.0f} MiB"


class Server:
    def __init__(self, build, engine, work):
        self.build, self.engine, self.work = build, engine, work
        self.appserver = os.path.join(build, "bin", "tarvel-appserver")
        self.pg_postmaster = None
        env = dict(os.environ, TARVEL_DEMO_PASSWORD=PASSWORD)
        if engine == "postgresql":
            subprocess.run(["bash", f"{TOP}/tests/appserver/pg-fixture.sh", "start",
                            f"{work}/pg"], check=True, stdout=subprocess.DEVNULL)
            admin = open(f"{work}/pg/url").read().strip()
            subprocess.run(["psql", "-q", admin, "-c", "CREATE DATABASE attack"], check=True)
            self.db = admin.rsplit("/", 1)[0] + "/attack"
            data = open(f"{work}/pg/datadir").read().strip()
            self.pg_postmaster = int(open(f"{data}/postmaster.pid").readline())
        else:
            self.db = f"sqlite:{work}/attack.sqlite"
        subprocess.run([self.appserver, "init", "--db", self.db, "--demo"], env=env,
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([self.appserver, "add-user", "--db", self.db, "--user", "OTRO",
                        "--type", "A", "--companies", "1"], input=PASSWORD + "\n", env=env,
                       text=True, check=True, stdout=subprocess.DEVNULL)
        self.start()

    def start(self, *extra):
        self.log = open(f"{self.work}/serve.log", "w")
        self.proc = subprocess.Popen([self.appserver, "serve", "--db", self.db, "--listen",
                                      "127.0.0.1:0", *extra], stdout=self.log,
                                     stderr=subprocess.STDOUT)
        for _ in range(200):
            text = open(f"{self.work}/serve.log").read()
            found = re.search(r"listening on [^:]*:(\d+)", text)
            if found:
                self.port = int(found.group(1))
                return
            time.sleep(0.05)
        raise RuntimeError("serve did not start: " + text)

    def backends(self):
        return children(self.pg_postmaster) if self.pg_postmaster else []

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(30)
        if self.engine == "postgresql":
            subprocess.run(["bash", f"{TOP}/tests/appserver/pg-fixture.sh", "stop",
                            f"{self.work}/pg"], stdout=subprocess.DEVNULL)


def call(port, path, body, token=None, timeout=60):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    started = time.monotonic()
    conn.request("POST", path, json.dumps(body), headers)
    answer = conn.getresponse()
    text = answer.read()
    conn.close()
    try:
        parsed = json.loads(text)
    except ValueError:
        parsed = {}
    return answer.status, parsed, time.monotonic() - started


def login(port, user="DEMO"):
    status, body, _ = call(port, "/v1/login", {"user": user, "password": PASSWORD})
    assert status == 200, (status, body)
    return body["token"]


def records(port, token, text, timeout=60):
    return call(port, "/v1/providers/DtsPTemporal/records", {"commandText": text}, token,
                timeout)


def row(case, status, body, seconds, extra=""):
    message = body.get("error", "") if isinstance(body, dict) else ""
    print(f"| {case} | {status} | {message[:90]} | {seconds * 1000:.0f} ms | {extra} |",
          flush=True)


def nested_doubling(levels):
    text = "SELECT NOM_CADO AS a FROM NM_DCADO"
    for _ in range(levels):
        text = f"SELECT a || a AS a FROM ({text}) s"
    return text


def hostile_texts(engine):
    common = [
        ("LIKE of a 1,000,000-character text, 49,990-character pattern",
         "SELECT count(*) FROM NM_DCADO WHERE '" + "a" * 1_000_000 + "' LIKE '%" +
         "a" * 49_988 + "b'"),
        ("a value doubled 28 times in a recursive CTE",
         "WITH RECURSIVE r(s, n) AS (SELECT 'x', 0 UNION ALL SELECT s || s, n + 1 FROM r "
         "WHERE n < 28) SELECT length(upper(s)) FROM r"),
        ("catalogue", "SELECT * FROM sqlite_master" if engine == "sqlite"
         else "SELECT * FROM pg_settings"),
        ("upper() of an 8 MB literal", "SELECT upper('" + "x" * 8_000_000 + "') FROM NM_DCADO"),
        ("27 nested subqueries, each doubling its value", nested_doubling(27)),
        ("a 100,000-term sum (stack depth, class 54)", "SELECT 1" + "+1" * 100_000),
    ]
    if engine == "sqlite":
        return common
    return common + [
        ("300,000 advisory locks",
         "SELECT count(pg_try_advisory_lock(i)) FROM generate_series(1, 300000) i"),
        ("quoted and qualified", 'SELECT "pg_catalog"."pg_try_advisory_lock"(1)'),
        ("every other backend cancelled",
         "SELECT pg_cancel_backend(pid) FROM pg_stat_activity"),
        ("other sessions", "SELECT query FROM pg_catalog.pg_stat_activity"),
        ("hidden tables' row counts", "SELECT relname, n_live_tup FROM pg_stat_user_tables"),
        ("version()", "SELECT version()"),
        ("inet_server_addr()", "SELECT inet_server_addr()"),
        ("pg_notify", "SELECT pg_notify('x', 'y')"),
        ("repeat('x', 1000000000)", "SELECT repeat('x', 1000000000)"),
        ("an operator's function", "SELECT textcat('a', 'b')"),
        ("division by zero (class 22)", "SELECT 1 / 0"),
    ]


def run_hostile(server, token):
    print("\n| Text | Status | Answer | Time | Peak: server's RSS; PostgreSQL's backends' private memory |\n|---|---|---|---|---|")
    for case, text in hostile_texts(server.engine):
        peak = Peak(server)
        peak.start()
        status, body, seconds = records(server.port, token, text)
        row(case, status, body, seconds, peak.stop())
    status, body, seconds = records(server.port, token, "SELECT count(*) FROM NM_DRDOC")
    row("then a normal read", status, body, seconds)


def run_nul_message(server, token):
    row_new = {"COD_EMPR": 1, "FORMA": "X", "CAMPO": "Y", "LLAVE": "Z", "NOTA": "n",
               "ACT_USUA": "DE\u0000MO", "ACT_HORA": "2020-01-01T00:00:00.000"}
    status, body, seconds = call(server.port, "/v1/providers/DtsPNotas/apply",
                                 {"applyId": "nul-1", "delta": [{"op": "insert", "new": row_new}]},
                                 token)
    message = (body.get("errors") or [{}])[0].get("message", body.get("error", ""))
    print(f"\nA NUL inside ACT_USUA: {status}, {message!r}")


def raw(port, data, wait=1.0):
    sock = socket.create_connection(("127.0.0.1", port))
    sock.sendall(data)
    sock.settimeout(wait)
    received = b""
    closed = False
    try:
        while True:
            piece = sock.recv(65536)
            if not piece:
                closed = True
                break
            received += piece
    except socket.timeout:
        pass
    sock.close()
    statuses = re.findall(rb"HTTP/1\.1 (\d{3})", received)
    return [int(s) for s in statuses], closed


def run_http(server, token):
    print("\n| HTTP | Statuses | Connection closed |\n|---|---|---|")
    logout = (b"POST /v1/logout HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
              token.encode() + b"\r\nContent-Length: 2\r\n\r\n{}")
    chunked_body = b"0\r\n\r\n" + logout
    cases = [
        ("Transfer-Encoding: chunked, identity, a logout behind",
         b"POST /v1/health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n" +
         chunked_body),
        ("xchunked beside Content-Length",
         b"POST /v1/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\n"
         b"Content-Length: 2\r\n\r\n{}"),
        ("two Content-Lengths",
         b"POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}"),
        ("folded header line",
         b"POST /v1/login HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\nContent-Length: 2\r\n\r\n{}"),
        ("NUL after the body",
         b"POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}\0"),
    ]
    for case, data in cases:
        statuses, closed = raw(server.port, data)
        print(f"| {case} | {statuses} | {closed} |", flush=True)
    status, _, _ = records(server.port, token, "SELECT 1 FROM NM_DCADO")
    print(f"| the session after the smuggling case | {status} | |")
    for case, body, scheme in [
        ("a repeated key", '{"commandText": "SELECT 1 FROM NM_DCADO", "commandText": "SELECT 2"}',
         "Bearer "),
        ("bearer in lower case", '{"commandText": "SELECT 1 FROM NM_DCADO"}', "bearer "),
    ]:
        conn = http.client.HTTPConnection("127.0.0.1", server.port)
        conn.request("POST", "/v1/providers/DtsPTemporal/records", body,
                     {"Authorization": scheme + token})
        print(f"| {case} | {conn.getresponse().status} | |")


def run_logins(server):
    with concurrent.futures.ThreadPoolExecutor(20) as pool:
        statuses = list(pool.map(lambda _: call(server.port, "/v1/login",
                                                {"user": "DEMO", "password": PASSWORD})[0],
                                 range(20)))
    print(f"\n20 right logins of DEMO at once: {statuses.count(200)} let in, "
          f"statuses {sorted(set(statuses))}")


def run_slow_sockets(server, token, count=600):
    socks = []
    for i in range(count):
        try:
            s = socket.socket()
            s.bind(("127.0.0.2", 0))
            s.connect(("127.0.0.1", server.port))
            if i % 2 == 0:
                s.sendall(b"POST /v1/login HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{")
            socks.append(s)
        except OSError:
            break
    time.sleep(0.5)
    worst = 0.0
    for _ in range(20):
        _, _, seconds = records(server.port, token, "SELECT count(*) FROM NM_DCADO", timeout=30)
        worst = max(worst, seconds)
    for s in socks:
        s.close()
    print(f"\n{len(socks)} sockets from 127.0.0.2 (half stalling a body, half idle): a normal "
          f"client's slowest of 20 reads {worst * 1000:.0f} ms")


def run_sigterm(server):
    server.proc.send_signal(signal.SIGTERM)
    started = time.monotonic()
    try:
        code = server.proc.wait(30)
    except subprocess.TimeoutExpired:
        code = None
    print(f"\nSIGTERM: serve ended after {time.monotonic() - started:.2f} s, status {code}")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build")
    engine = sys.argv[2] if len(sys.argv) > 2 else "sqlite"
    with tempfile.TemporaryDirectory() as work:
        os.chmod(work, 0o755)
        server = Server(build, engine, work)
        try:
            print(f"engine: {engine}; {os.cpu_count()} cores")
            token = login(server.port)
            run_hostile(server, token)
            run_nul_message(server, token)
            run_http(server, login(server.port))
            run_logins(server)
            run_slow_sockets(server, login(server.port))
            run_sigterm(server)
        finally:
            server.stop()


if __name__ == "__main__":
    main()

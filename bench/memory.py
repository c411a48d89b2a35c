#!/usr/bin/env python3
"""The hungriest client texts, 16 at once, against a running `tarvel-appserver serve`.

Prints one row per case: the answers (status and count), the slowest call, the server's peak
resident memory during the case (VmHWM, reset before each case through /proc/PID/clear_refs)
and, on PostgreSQL, the peak of the backends' anonymous memory summed (sampled every 20 ms).
Usage: memory.py ENGINE PORT SERVER_PID [POSTMASTER_PID]   (run by bench/memory.sh)
"""
import concurrent.futures
import json
import os
import sys
import threading
import time
import urllib.error
import urllib.request

ENGINE, PORT, SERVER = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
POSTMASTER = int(sys.argv[4]) if len(sys.argv) > 4 else 0
AT_ONCE = 16
PASSWORD = os.environ.get("TARVEL_DEMO_PASSWORD", "demo-bench")
MIB = 1 << 20


def post(path, body, token=None, timeout=120):
    request = urllib.request.Request(
        f"http://127.0.0.1:{PORT}{path}", data=json.dumps(body).encode(), method="POST")
    request.add_header("Content-Type", "application/json")
    if token:
        request.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(request, timeout=timeout) as answer:
            text, size = read_keeping_ends(answer)
            status = answer.status
    except urllib.error.HTTPError as error:
        text, size = read_keeping_ends(error)
        status = error.code
    # A long answer is not parsed: an answer that failed after its first rows ends with the
    # in-band error object, {"status": ..., "message": ...} as its last member.
    if size > len(text) or size > MIB:
        tail = text[-4096:]
        at = tail.rfind(b'"error":{')
        parsed = {"error": json.loads(tail[at + 8:-1])} if at >= 0 else {}
    else:
        try:
            parsed = json.loads(text)
        except ValueError:
            parsed = {}
    if status == 200 and isinstance(parsed, dict) and isinstance(parsed.get("error"), dict):
        status = parsed["error"].get("status", 500)
    return status, parsed, size


def read_keeping_ends(answer):
    """The answer's text, or for a long one its first MiB and its end; and its whole length."""
    head, tail, size = b"", b"", 0
    while piece := answer.read(1 << 16):
        size += len(piece)
        if len(head) < MIB:
            head += piece
        else:
            tail = (tail + piece)[-4096:]
    return (head if size == len(head) else head[:4096] + tail), size


def login():
    status, body, _ = post("/v1/login", {"user": "DEMO", "password": PASSWORD})
    assert status == 200, body
    return body["token"]


def status_field(pid, name):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1]) * 1024
    return 0


def backends():
    try:
        with open(f"/proc/{POSTMASTER}/task/{POSTMASTER}/children") as children:
            return [int(pid) for pid in children.read().split()]
    except OSError:
        return []


class Sampler:
    """The peak of the backends' anonymous memory summed while a case runs, and the peak of the
    server's resident memory plus that sum in one sample."""

    def __init__(self):
        self.peak = 0
        self.together = 0
        self.running = True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while self.running:
            total = 0
            for pid in backends():
                try:
                    total += status_field(pid, "RssAnon")
                except OSError:
                    pass
            self.peak = max(self.peak, total)
            try:
                self.together = max(self.together, total + status_field(SERVER, "VmRSS"))
            except OSError:
                pass
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak, self.together


def reset_peak():
    with open(f"/proc/{SERVER}/clear_refs", "w") as refs:
        refs.write("5")


def literal(n, char="x"):
    return "'" + char * n + "'"


def cases(sqlite):
    doubling = ("WITH RECURSIVE r(n, s) AS (SELECT 1, 'xxxxxxxxxxxxxxxx' UNION ALL "
                "SELECT n + 1, s || s FROM r WHERE n < 30) SELECT n, upper(s) FROM r")
    text = literal(1_000_000, "a")
    like50k = f"SELECT {text} LIKE '%{'a' * 49_988}b%' AS m FROM GN_EMPRE"
    like512 = f"SELECT {text} LIKE '%{'a' * 509}b%' AS m FROM GN_EMPRE"
    # 16,000 matches at the longest pattern, a few hundred between two progress checks.
    many_likes = ("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 1000) "
                  "SELECT count(*) FROM r, GN_NOTAS WHERE NOTA LIKE '%" + "a" * 509 + "b%'")
    wide = "SELECT " + ", ".join(["NOTA"] * 64) + " FROM GN_NOTAS WHERE FORMA = 'BENCH'"
    listed = [
        ("upper() of an 8 MB literal", f"SELECT upper({literal(8_000_000)}) AS u"),
        ("lower() of a 1 MB literal, 8 times in a row", "SELECT " +
         ", ".join([f"lower({literal(1_000_000)})"] * 8)),
        ("s || s doubling in a recursive CTE", doubling),
        ("1 MB LIKE a 50 KB pattern", like50k),
        ("1 MB LIKE a 512-byte pattern (the cap)", like512),
        ("such a LIKE over each of 16 notes, 1,000 times", many_likes),
        ("64 notes of 1 MB in one row", wide),
        ("every note as an expression (rows held)",
         "SELECT lower(NOTA) AS n FROM GN_NOTAS WHERE FORMA = 'BENCH'"),  # PostgreSQL refuses ||
        ("sort of 256 note pairs by their upper-cased text",
         "SELECT a.LLAVE, b.LLAVE FROM GN_NOTAS a, GN_NOTAS b "
         "WHERE a.FORMA = 'BENCH' AND b.FORMA = a.FORMA ORDER BY upper(a.NOTA), b.NOTA"),
        ("group-by of 256 note pairs",
         "SELECT length(upper(a.NOTA)) AS n, count(*) AS c FROM GN_NOTAS a, GN_NOTAS b "
         "WHERE a.FORMA = 'BENCH' AND b.FORMA = a.FORMA GROUP BY upper(a.NOTA), b.NOTA"),
        ("all 16 notes, 16 times (a 256 MB answer)",
         "SELECT a.NOTA FROM GN_NOTAS a, GN_NOTAS b "
         "WHERE a.FORMA = 'BENCH' AND b.FORMA = a.FORMA"),
    ]
    if sqlite:
        listed.append(("zeroblob(100000000)", "SELECT zeroblob(100000000)"))
    return listed


def store_notes(token):
    """Sixteen notes of 1,000,000 characters under the form BENCH, the longest a write takes."""
    delta = [{"op": "insert", "new": {
        "COD_EMPR": 1, "FORMA": "BENCH", "CAMPO": "C", "LLAVE": str(i),
        "NOTA": chr(ord("a") + i) * 1_000_000, "ACT_USUA": "DEMO",
        "ACT_HORA": "2024-01-02T03:04:05.000"}} for i in range(16)]
    status, body, _ = post("/v1/providers/DtsPNotas/apply",
                           {"applyId": "bench-notes-" + str(time.time()), "delta": delta}, token)
    assert status == 200 and body.get("applied"), body
    too_long = [dict(delta[0], new=dict(delta[0]["new"], LLAVE="long", NOTA="x" * (MIB + 1)))]
    status, body, _ = post("/v1/providers/DtsPNotas/apply",
                           {"applyId": "bench-long-" + str(time.time()), "delta": too_long}, token)
    print(f"a note of 1 MiB + 1 byte: {status} {body.get('errors', body)}")


def run_case(tokens, text, at_once=AT_ONCE):
    def one(token):
        started = time.monotonic()
        status, body, size = post("/v1/providers/DtsPTemporal/records", {"commandText": text},
                                  token)
        if status != 200 and os.environ.get("SHOW_ERRORS"):
            error = body.get("error") if isinstance(body, dict) else None
            if isinstance(error, dict):
                error = error.get("message")
            print(f"    {status}: {error}", file=sys.stderr)
        return status, time.monotonic() - started, size

    reset_peak()
    sampler = Sampler() if POSTMASTER else None
    with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
        results = list(pool.map(one, tokens[:at_once]))
    backends_peak = sampler.stop() if sampler else (0, 0)
    peak = status_field(SERVER, "VmHWM")
    statuses = {}
    for status, _, _ in results:
        statuses[status] = statuses.get(status, 0) + 1
    slowest = max(seconds for _, seconds, _ in results)
    return statuses, slowest, peak, backends_peak


def main():
    tokens = [login() for _ in range(AT_ONCE)]
    store_notes(tokens[0])
    time.sleep(0.5)
    header = "| case | answers (16 at once) | slowest | server's peak RSS |"
    if POSTMASTER:
        header += " backends' peak (sum) | server and backends in one sample |"
    print(header)
    print("|---|---|---|---|" + ("---|---|" if POSTMASTER else ""))
    only = os.environ.get("CASES", "")
    for name, text in cases(ENGINE == "sqlite"):
        if only and only not in name:
            continue
        # PostgreSQL 15 looks at its statement timeout only between two LIKEs: one call shows it.
        at_once = 1 if ENGINE != "sqlite" and "50 KB" in name else AT_ONCE
        statuses, slowest, peak, backends_peak = run_case(tokens, text, at_once)
        answers = ", ".join(f"{count}× {status}" for status, count in sorted(statuses.items()))
        if at_once != AT_ONCE:
            answers += " (one call alone)"
        row = f"| {name} | {answers} | {slowest:.2f} s | {peak / MIB:.0f} MiB |"
        if POSTMASTER:
            row += f" {backends_peak[0] / MIB:.0f} MiB | {backends_peak[1] / MIB:.0f} MiB |"
        print(row, flush=True)
    status, _, _ = post("/v1/providers/DtsPEmpresa/records", {"commandText": ""}, tokens[0])
    print(f"then a normal request: {status}; server's resident memory now "
          f"{status_field(SERVER, 'VmRSS') / MIB:.0f} MiB")


main()

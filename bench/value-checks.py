#!/usr/bin/env python3
# Hostile texts of the value checks against a running serve: status, time and the answer.
# Usage: bench/value-checks.py http://127.0.0.1:PORT USER PASSWORD
import json, sys, time, urllib.request
base, user, password = sys.argv[1:4]
def post(path, body, token=None):
    req = urllib.request.Request(base + path, json.dumps(body).encode(), method='POST')
    if token: req.add_header('Authorization', 'Bearer ' + token)
    try:
        with urllib.request.urlopen(req, timeout=60) as r: return r.status, r.read()
    except urllib.error.HTTPError as e: return e.code, e.read()
token = json.loads(post('/v1/login', {'user': user, 'password': password})[1])['token']
def nest(depth, shape, inner='COD_CADO BETWEEN 1 AND 2'):
    for _ in range(depth - 1): inner = f'({inner}){shape}'
    return 'SELECT count(*) AS n FROM NM_DCADO WHERE ' + inner
terms = '(1+1)'
while len(terms) < 600_000: terms = f'({terms}+{terms})'
cases = [
 ('1 MB LIKE a 50 KB pattern', "SELECT '" + 'a'*1_000_000 + "' LIKE '%" + 'a'*49_990 + "b%' AS m", []),
 ('50 KB looked for in 1 MB', "SELECT position('" + 'a'*50_000 + "' IN '" + 'a'*1_000_000 + "') AS m", []),
 ('column as pattern', 'SELECT count(*) AS n FROM NM_DCADO WHERE NOM_CADO LIKE NOM_CADO', []),
 ('pattern parameter 513 bytes', 'SELECT count(*) AS n FROM NM_DCADO WHERE NOM_CADO LIKE :p',
  [{'name': 'p', 'type': 'string', 'value': 'a'*513}]),
 ('|| chain', 'SELECT NOM_CADO || NOM_CADO || NOM_CADO AS n FROM NM_DCADO', []),
 ('CAST AS CHAR(10485760)', "SELECT CAST('x' AS CHAR(10485760)) AS c", []),
 ('1,600 upper() columns', 'SELECT ' + ', '.join(f'upper(NOM_CADO) AS c{i}' for i in range(1600)) + ' FROM NM_DCADO', []),
 ('16 nested BETWEEN', nest(16, ' BETWEEN false AND true'), []),
 ('9 nested BETWEEN (served)', nest(9, ' BETWEEN false AND true'), []),
 ('sum of 600 KB', 'SELECT ' + terms + ' AS n', []),
 ("module's QBE text", "SELECT COD_EMPR, COD_CADO FROM NM_DCADO WHERE RTRIM(UPPER(NOM_CADO)) LIKE '%A%' ESCAPE '!'", []),
]
for what, text, params in cases:
    t = time.monotonic()
    status, body = post('/v1/providers/DtsPTemporal/records', {'commandText': text, 'params': params}, token)
    ms = (time.monotonic() - t) * 1000
    answer = json.loads(body).get('error', 'rows') if body[:1] == b'{' else body[:80]
    print(f'| {what} | {status} | {ms:.1f} ms | {str(answer)[:110]} |')

# 16 of them at once, each on its own session, twice: the answers, the server's and the
# backends' peaks (the server's VmHWM; the highest sum of the backends' RssAnon every 20 ms).
import threading, subprocess, os
if len(sys.argv) > 4:
    pid = sys.argv[4]
    tokens = [json.loads(post('/v1/login', {'user': user, 'password': password})[1])['token'] for _ in range(16)]
    peak = [0]; done = [False]
    def sample():
        while not done[0]:
            total = 0
            for p in os.listdir('/proc'):
                try:
                    if open(f'/proc/{p}/comm').read().strip() == 'postgres':
                        for line in open(f'/proc/{p}/status'):
                            if line.startswith('RssAnon'): total += int(line.split()[1])
                except OSError: pass
            peak[0] = max(peak[0], total); time.sleep(0.02)
    sampler = threading.Thread(target=sample); sampler.start()
    statuses = []
    def call(i):
        what, text, params = cases[i % (len(cases) - 1)]
        statuses.append(post('/v1/providers/DtsPTemporal/records', {'commandText': text, 'params': params}, tokens[i])[0])
    t = time.monotonic()
    for _ in range(2):
        threads = [threading.Thread(target=call, args=(i,)) for i in range(16)]
        for th in threads: th.start()
        for th in threads: th.join()
    done[0] = True; sampler.join()
    hwm = [l for l in open(f'/proc/{pid}/status') if l.startswith('VmHWM')][0].split()[1]
    print(f'16 at once, twice: {sorted(statuses)}, {time.monotonic() - t:.2f} s, server VmHWM {int(hwm)//1024} MiB, backends RssAnon peak {peak[0]//1024} MiB')
    print('then', post('/v1/providers/DtsPTemporal/records', {'commandText': 'SELECT COD_CADO FROM NM_DCADO', 'params': []}, token)[0])

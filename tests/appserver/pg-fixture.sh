#!/usr/bin/env bash
# Starts (start DIR), restarts (restart DIR) or stops (stop DIR) a throw-away PostgreSQL 15 for
# the server tests. start writes the administrator's address to DIR/url; each test makes its own
# database. Run by root, the cluster runs as postgres (initdb refuses root); run by anyone else,
# as that user. The data folder lives under /tmp: postgres must be able to enter every parent
# folder, which a build tree under a private home does not allow.
set -euo pipefail
action=${1:?start, restart or stop}
dir=${2:?state folder}
pgbin=/usr/lib/postgresql/15/bin

as_owner() {
    if [ "$(id -u)" = 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

stop_server() {
    local data
    data=$(cat "$dir/datadir" 2>/dev/null || true)
    if [ -n "$data" ] && [ -d "$data" ]; then
        if [ -f "$data/postmaster.pid" ]; then
            as_owner "$pgbin/pg_ctl" -D "$data" -m fast -w stop >/dev/null || true
        fi
        rm -rf "$(dirname "$data")"
    fi
}

# A random high port; a taken one makes pg_ctl fail and the loop below tries another.
random_port() {
    echo $((20000 + RANDOM % 40000))
}

case "$action" in
start)
    stop_server
    rm -rf "$dir"
    mkdir -p "$dir"
    top=$(mktemp -d /tmp/tarvel-pg-XXXXXX)
    chmod 755 "$top"
    data="$top/data"
    mkdir "$data"
    echo "$data" >"$dir/datadir"
    [ "$(id -u)" != 0 ] || chown postgres:postgres "$data"
    chmod 700 "$data"
    as_owner "$pgbin/initdb" -D "$data" -U postgres -A trust -E UTF8 \
        --locale=C.UTF-8 -N >"$dir/initdb.log"
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$(random_port)
        if as_owner "$pgbin/pg_ctl" -D "$data" -l "$data/server.log" -w -t 60 \
            -o "-c listen_addresses=127.0.0.1 -p $port -k $data -c fsync=off \
                -c max_connections=300 -c full_page_writes=off" start >/dev/null; then
            echo "postgresql://postgres@127.0.0.1:$port/postgres" >"$dir/url"
            exit 0
        fi
    done
    cat "$data/server.log" >&2 || true
    echo "pg-fixture: PostgreSQL did not start" >&2
    exit 1
    ;;
restart)
    # A fast restart, as an operator's: the server ends every session, then comes back.
    data=$(cat "$dir/datadir")
    as_owner "$pgbin/pg_ctl" -D "$data" -l "$data/server.log" -m fast -w restart >/dev/null
    ;;
stop)
    stop_server
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start|restart|stop DIR" >&2
    exit 2
    ;;
esac

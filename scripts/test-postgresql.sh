#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts or stops the PostgreSQL 15 server the tests use: a cluster of its own in a new
# temporary folder, reached through a Unix socket in that folder, and on 127.0.0.1 only with
# TLS (a certificate made here, by openssl) and a password, for the TLS cases.
#
#   scripts/test-postgresql.sh start STATE   STATE (a folder) then holds:
#     socket    the cluster's folder, whose socket the tests connect to
#     port      the port of the socket and of 127.0.0.1
#     ca.crt    the authority that signed the server's certificate
#   scripts/test-postgresql.sh stop STATE    stops the server and removes the cluster
#   scripts/test-postgresql.sh halt STATE    stops the server and keeps the cluster
#   scripts/test-postgresql.sh resume STATE  starts a halted server again
# With VARNOLET_PG_DURABLE=1 the server writes to disk as a real one does (for benchmarks);
# otherwise it skips fsync, which the tests do not need.
#
# initdb refuses to run as root: as root the cluster belongs to the user "nobody".
# The superuser is "varnolet", trusted over the socket; on 127.0.0.1 it and every other role
# log in with a password (scram-sha-256), the superuser's being "varnolet-test".
set -euo pipefail

action=${1:?usage: test-postgresql.sh start|stop|halt|resume STATE}
state=${2:?usage: test-postgresql.sh start|stop|halt|resume STATE}

bin=$(ls -d /usr/lib/postgresql/15/bin 2>/dev/null || dirname "$(command -v initdb)")

# The server never inherits the lock below, which it would hold for as long as it runs.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@" 9>&-; else "$@" 9>&-; fi
}

stop() {
  [ -f "$state/socket" ] || return 0
  local cluster
  cluster=$(cat "$state/socket")
  if [ -f "$cluster/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$cluster/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$cluster"
  rm -f "$state/socket" "$state/port" "$state/ca.crt"
}

# Two runs on one state folder at once must not start two servers and stop only one.
mkdir -p "$state"
exec 9>"$state/.lock"
flock 9

case "$action" in
  stop)
    stop
    ;;
  halt)
    as_owner "$bin/pg_ctl" -D "$(cat "$state/socket")/data" -m fast -w stop >/dev/null
    ;;
  resume)
    cluster=$(cat "$state/socket")
    as_owner "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 start >/dev/null
    ;;
  start)
    # A server left over by a run that was killed is stopped first.
    stop
    cluster=$(mktemp -d "${TMPDIR:-/tmp}/varnolet-pg.XXXXXX")
    chmod 755 "$cluster"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    # The TLS certificates: an authority of the test's own and the server's, for 127.0.0.1.
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Varnolet test authority" \
      -keyout "$cluster/ca.key" -out "$cluster/ca.crt" >/dev/null 2>&1
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
      -keyout "$cluster/server.key" -out "$cluster/server.csr" >/dev/null 2>&1
    printf 'subjectAltName=IP:127.0.0.1\n' >"$cluster/san.ext"
    openssl x509 -req -in "$cluster/server.csr" -CA "$cluster/ca.crt" -CAkey "$cluster/ca.key" \
      -CAcreateserial -days 2 -extfile "$cluster/san.ext" -out "$cluster/server.crt" >/dev/null 2>&1
    cp "$cluster/ca.crt" "$state/ca.crt"
    printf 'varnolet-test\n' >"$cluster/password"
    if [ "$(id -u)" -eq 0 ]; then chown -R nobody "$cluster"; fi
    chmod 600 "$cluster/server.key"
    as_owner "$bin/initdb" -D "$cluster/data" -U varnolet -A trust --pwfile="$cluster/password" \
      -E UTF8 --locale=C.UTF-8 >"$cluster/initdb.log" 2>&1 || { cat "$cluster/initdb.log" >&2; exit 1; }
    cat >"$cluster/data/pg_hba.conf" <<EOF
local all all trust
hostssl all all 127.0.0.1/32 scram-sha-256
host all all 127.0.0.1/32 scram-sha-256
EOF
    cat >>"$cluster/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$cluster'
ssl = on
ssl_cert_file = '$cluster/server.crt'
ssl_key_file = '$cluster/server.key'
fsync = $([ "${VARNOLET_PG_DURABLE:-0}" = 1 ] && echo on || echo off)
max_connections = 200
EOF
    printf '%s\n' "$cluster" >"$state/socket"
    printf '%s\n' "$port" >"$state/port"
    as_owner "$bin/pg_ctl" -D "$cluster/data" -l "$cluster/server.log" -w -t 60 start >/dev/null ||
      { cat "$cluster/server.log" >&2; exit 1; }
    ;;
  *)
    echo "usage: test-postgresql.sh start|stop|halt|resume STATE" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for the tests, from Debian's postgresql
# packages: no TCP port, only a Unix socket in a fresh temporary folder that
# only the cluster's user may enter.
#
#   scripts/pg-cluster.sh start        prints the connection string
#   scripts/pg-cluster.sh stop URL     stops the cluster and removes its folder
#
# The server refuses to run as root, so under root it runs as "nobody".
set -euo pipefail

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg-cluster: PostgreSQL server programs not found (package postgresql)" >&2
  exit 1
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

start() {
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/qvpg.XXXXXX")
  chmod 700 "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$dir"
  fi
  # Local trust is safe here: the socket's folder admits the owner only.
  as_owner "$bindir/initdb" -D "$dir/data" -U qv -A trust -E UTF8 --locale=C.UTF-8 \
    --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off \
-c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  as_owner "$bindir/psql" -X -q -h "$dir" -U qv -d postgres \
    -c "CREATE DATABASE qvtest OWNER qv" >/dev/null
  echo "postgresql:///qvtest?host=$dir&user=qv"
}

stop() {
  local url=${1:?usage: pg-cluster.sh stop URL}
  local dir=${url#*host=}
  dir=${dir%%&*}
  case "$dir" in
    "${TMPDIR:-/tmp}"/qvpg.*) ;;
    *) echo "pg-cluster: not a cluster of this script: $dir" >&2; exit 1 ;;
  esac
  if [ -d "$dir/data" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf -- "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop "${2:-}" ;;
  *) echo "usage: $0 start | stop URL" >&2; exit 2 ;;
esac

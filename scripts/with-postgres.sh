#!/usr/bin/env bash
# Runs a command beside a throw-away PostgreSQL 15 cluster: initdb in a temp folder, a free
# loopback port, the socket in that folder, a random password. ZINDLE_TEST_PG_URL points at the
# cluster while the command runs; the cluster is stopped and removed on exit, and the command's
# exit code is passed on. As root (CI), the cluster runs as the user postgres, which the server
# requires. WITH_POSTGRES_FSYNC=on keeps durable commits (for benchmarks); tests run without.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: with-postgres.sh COMMAND [ARGS...]" >&2
  exit 2
fi
bin=${ZINDLE_PG_BIN:-/usr/lib/postgresql/15/bin}
if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "with-postgres: PostgreSQL 15 not found in $bin (install the package postgresql)" >&2
  exit 1
fi

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

dir=$(mktemp -d "${TMPDIR:-/tmp}/zindle-pg.XXXXXX")
cleanup() {
  local rc=$?
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_pg "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

password=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s\n' "$password" >"$dir/pwfile"
mkdir "$dir/sock"
if [ "$(id -u)" -eq 0 ]; then
  chown -R postgres: "$dir"
fi
chmod 700 "$dir"

as_pg "$bin/initdb" -D "$dir/data" -U postgres --pwfile="$dir/pwfile" -A scram-sha-256 -E UTF8 --locale=C \
  --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
rm -f "$dir/pwfile"

fsync=${WITH_POSTGRES_FSYNC:-off}
started=
for _ in 1 2 3 4 5 6 7 8; do
  port=$((20000 + RANDOM % 40000))
  if as_pg "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/sock -c max_connections=400 -c fsync=$fsync \
          -c synchronous_commit=$fsync -c full_page_writes=$fsync" start >/dev/null 2>&1; then
    started=1
    break
  fi
done
if [ -z "$started" ]; then
  echo "with-postgres: the cluster did not start:" >&2
  cat "$dir/server.log" >&2 || true
  exit 1
fi

PGPASSWORD=$password "$bin/psql" -q -h 127.0.0.1 -p "$port" -U postgres -d postgres \
  -c "CREATE DATABASE zindle_test" >/dev/null
export ZINDLE_TEST_PG_URL="postgresql://postgres:${password}@127.0.0.1:${port}/zindle_test"

set +e
"$@"
rc=$?
set -e
exit "$rc"

#!/usr/bin/env bash
# Starts what a player needs on this machine: a local zindle-server on loopback, with its store
# in the user's data folder, and the game pointed at it. Arguments after the build folder go to
# the game (for example --frames 90 --screenshot splash.png). The server stops with the game.
set -euo pipefail
build=${1:?usage: play.sh BUILD_DIR [game arguments]}
shift
game="$build/src/zindle"
server="$build/server/zindle-server"
if [ ! -x "$game" ]; then
  if [ -x "$build/tools/zindle-sim/zindle-sim" ]; then
    exec "$build/tools/zindle-sim/zindle-sim" --games 20 --stock 10 --seed "$(date +%s)"
  fi
  echo "play: nothing to run yet" >&2
  exit 1
fi
if [ ! -x "$server" ]; then
  echo "play: no zindle-server in $build; the game starts offline" >&2
  exec "$game" "$@"
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/zindle"
mkdir -p "$data/server"
log="$data/server/server.log"
: > "$log"
"$server" --port 0 --data "$data/server" --title zindle-main > "$log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT

# The server names its port on its first line.
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^zindle-server listening on .*:\([0-9][0-9]*\)$/\1/p' "$log" | head -n 1)
  [ -n "$port" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "play: zindle-server did not start (see $log); the game starts offline" >&2
  "$game" "$@"
  exit $?
fi
"$game" --server "http://127.0.0.1:$port" "$@"

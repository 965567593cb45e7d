#!/usr/bin/env bash
# Starts what a player needs on this machine: a local zindle-server on 127.0.0.1 (port
# ZINDLE_PORT, default 8420; its store in ZINDLE_DATA_DIR, default ~/.local/share/zindle/server)
# and the game pointed at it; the server stops when the game closes. Arguments after the build
# folder go to the game (for example --frames 90 --screenshot splash.png). Without a desktop it
# prints the headless command that draws the game into a PNG instead.
set -euo pipefail
build=${1:?usage: play.sh BUILD_DIR [game arguments]}
shift
game="$build/src/zindle"
server="$build/server/zindle-server"
port="${ZINDLE_PORT:-8420}"
data="${ZINDLE_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/zindle/server}"

if [ ! -x "$game" ]; then
  if [ -x "$build/tools/zindle-sim/zindle-sim" ]; then
    exec "$build/tools/zindle-sim/zindle-sim" --games 20 --stock 10 --seed "$(date +%s)"
  fi
  echo "play: nothing to run yet" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "play: no desktop to open the window on. The game drawn into a picture instead:" >&2
  echo "  $game --headless --frames 300 --screenshot zindle.png" >&2
  exit 0
fi
if [ ! -x "$server" ]; then
  echo "play: no zindle-server in $build; the game starts offline" >&2
  exec "$game" "$@"
fi

# A second window on this machine (another person) plays against the server the first one
# started, from a device folder of its own, so that the two meet as two players.
window_args=()
case " $* " in
  *" --data-dir "*) ;;
  *)
    base="${XDG_DATA_HOME:-$HOME/.local/share}/zindle"
    for n in 1 2 3 4; do
      folder="$base"
      [ "$n" -gt 1 ] && folder="$base-window$n"
      mkdir -p "$folder"
      exec {lock_fd}>"$folder/.play.lock"
      if flock -n "$lock_fd"; then
        [ "$n" -gt 1 ] && window_args=(--data-dir "$folder")
        break
      fi
      exec {lock_fd}>&-
    done
    ;;
esac

if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/health"; then
  echo "play: using the zindle-server already running on port $port" >&2
  exec "$game" --server "http://127.0.0.1:$port" "${window_args[@]}" "$@"
fi

mkdir -p "$data"
log="$data/server.log"
"$server" --port "$port" --bind 127.0.0.1 --data "$data" --title zindle-main > "$log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT

# Wait until the server answers (any HTTP answer will do).
up=""
for _ in $(seq 1 100); do
  if ! kill -0 "$server_pid" 2>/dev/null; then break; fi
  if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; then
    up=1
    break
  fi
  sleep 0.1
done
if [ -z "$up" ]; then
  echo "play: zindle-server did not start (see $log); the game starts offline" >&2
  "$game" "${window_args[@]}" "$@"
  exit $?
fi
"$game" --server "http://127.0.0.1:$port" "${window_args[@]}" "$@"

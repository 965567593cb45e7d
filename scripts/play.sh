#!/usr/bin/env bash
# Starts what a player needs on this machine. Until the game window lands, this plays a batch of
# computer-only games in the headless simulator and prints their statistics.
set -euo pipefail
build=${1:?usage: play.sh BUILD_DIR}
if [ -x "$build/tools/zindle-sim/zindle-sim" ]; then
  exec "$build/tools/zindle-sim/zindle-sim" --games 20 --stock 10 --seed "$(date +%s)"
fi
echo "play: nothing to run yet" >&2

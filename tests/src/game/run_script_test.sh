#!/usr/bin/env bash
# scripts/run headless on the test build: the game's start-up requests reach the local game
# server and are answered (the server checks every signature), the splash hands over to the
# main menu, whose Play (pressed by the MWK_PRESS_PLAY dev check) logs in and loads the
# profile; the game ends with 0, and neither peer outlives the script, also when the game
# fails at once and when the script is stopped while the game runs.
# Arguments: the source folder, the build folder, a scratch folder.
set -u
src="$1" build="$2" scratch="$3"
rm -rf "$scratch"
mkdir -p "$scratch"
export MWK_HEADLESS=1 SDL_VIDEODRIVER=dummy MWK_MESSAGE_BOX=stderr ALSOFT_DRIVERS=null
export MWK_USER_DATA_DIR="$scratch/user" MWK_COMMON_DATA_DIR="$scratch/common"
export MWK_TEMP_DIR="$scratch/tmp" MWK_RUNTIME_DIR="$scratch/runtime" PASTURO_BUILD="$build"
mkdir -p "$scratch/tmp"
fail() { echo "run_script_test: $*" >&2; exit 1; }

# Both peers of a run folder are gone.
peers_gone() {
  local run="$1" pid
  for f in game_server.pid zmq_peer.pid; do
    [ -s "$run/$f" ] || fail "$run/$f is missing"
    pid="$(cat "$run/$f")"
    kill -0 "$pid" 2>/dev/null && fail "peer $f ($pid) still runs"
  done
  return 0
}

# 1. A whole run: start-up requests, strings, splash, menu, Play, login, profile; exit 0.
run="$scratch/run1"
MWK_PRESS_PLAY=1 PASTURO_RUN_DIR="$run" bash "$src/scripts/run" --frames 600 "user_id=42;" >"$scratch/run1.out" 2>&1
status=$?
cat "$scratch/run1.out"
[ "$status" -eq 0 ] || fail "the run ended with $status"
grep -q "closed after 600 passes" "$scratch/run1.out" || fail "the game did not close after 600 passes"
for kind in servers time dicts strings; do
  grep -q "\"kind\":\"$kind\".*\"verdict\":\"ok\"" "$run/game_server_requests.log" ||
    fail "no answered '$kind' request in the server's log"
done
for cmd in 11 0 2; do
  grep -q "\"cmd\":$cmd,.*\"verdict\":\"ok\"" "$run/game_server_requests.log" ||
    fail "no accepted command $cmd in the server's log"
done
trace="$scratch/user/Vemira Moonwick/Pasturo/debug_trace.log"
for step in "Main menu Play pressed." "Play step login" "Play step profile" "Play step start!"; do
  grep -q "$step" "$trace" || fail "the trace lacks '$step'"
done
grep -q "network_profile_url_ad=\"127.0.0.1:$(cat "$run/game_server.port")\"" "$run/game.xml" ||
  fail "the run's game.xml does not name the server"
[ -f "$run/pasturo" ] && [ ! -L "$run/pasturo" ] || fail "the run folder holds no copy of the program"
peers_gone "$run"

# 2. The game fails at once (a bad --frames): its status comes back, the peers are stopped.
run="$scratch/run2"
PASTURO_RUN_DIR="$run" bash "$src/scripts/run" --frames 0 >"$scratch/run2.out" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "a failing game gave $status, not 2"
peers_gone "$run"

# 3. Stopped (SIGTERM) while the game runs: the game closes in order, the peers are stopped.
run="$scratch/run3"
PASTURO_RUN_DIR="$run" bash "$src/scripts/run" --frames 100000 >"$scratch/run3.out" 2>&1 &
script_pid=$!
for _ in $(seq 1 600); do
  grep -q "kind\":\"dicts" "$run/game_server_requests.log" 2>/dev/null && break
  sleep 0.1
done
kill -TERM "$script_pid"
wait "$script_pid"
cat "$scratch/run3.out"
grep -q "closed after" "$scratch/run3.out" || fail "the interrupted game did not close in order"
peers_gone "$run"
echo "run_script_test: passed"

#!/usr/bin/env bash
# scripts/run headless on the test build: the game's start-up requests reach the local game
# server and are answered (the server checks every signature), the splash hands over to the
# main menu, whose Play (pressed by the MWK_PRESS_PLAY dev check) logs in and loads the
# profile; the game ends with 0, and no peer outlives the script, also when the game fails at
# once and when the script is stopped while the game runs. The content server serves the
# sample update named in the run's game.xml; the accounts outlive the run folder until
# --new-player; the server's arguments and the client-SDK host's mode come from the
# environment.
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

# Waits until a check passes while the process $1 runs ($$, this shell: no process to watch).
# The game's passes and the peers' answers take as long as a loaded machine makes them, so the
# test waits for what it checks; the deadline (three minutes) only guards against a hang.
wait_until() {
  local pid="$1" end=$((SECONDS + 180))
  shift
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || { "$@"; return; }
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
trace="$scratch/user/Vemira Moonwick/Pasturo/debug_trace.log"
# The number of Play roads that the trace shows through to the start (a run appends to it).
plays_started() { grep -c "Play step start!" "$trace" 2>/dev/null; }

# Both peers of a run folder are gone.
peers_gone() {
  local run="$1" pid
  for f in game_server.pid zmq_peer.pid content_server.pid; do
    [ -s "$run/$f" ] || fail "$run/$f is missing"
    pid="$(cat "$run/$f")"
    kill -0 "$pid" 2>/dev/null && fail "peer $f ($pid) still runs"
  done
  # nginx itself, a child of the content server's program, is gone with it.
  pgrep -f "$run-state/content_server/nginx/nginx.conf" >/dev/null && fail "nginx of $run still runs"
  return 0
}

# 1. A whole run: start-up requests, strings, splash, menu, Play, login, profile; stopped
# (SIGTERM) once all of it happened, the game closes in order and the script ends with 0.
run="$scratch/run1"
# Names the first part of the road that the run has not yet shown: every start-up request
# answered, the login and the profile accepted, the Play steps through to the start.
road_missing() {
  local kind cmd step
  for kind in servers time dicts strings; do
    grep -q "\"kind\":\"$kind\".*\"verdict\":\"ok\"" "$run/game_server_requests.log" 2>/dev/null ||
      { echo "no answered '$kind' request in the server's log"; return 1; }
  done
  for cmd in 11 0 2; do
    grep -q "\"cmd\":$cmd,.*\"verdict\":\"ok\"" "$run/game_server_requests.log" 2>/dev/null ||
      { echo "no accepted command $cmd in the server's log"; return 1; }
  done
  for step in "Main menu Play pressed." "Play step login" "Play step profile" "Play step start!"; do
    grep -q "$step" "$trace" 2>/dev/null || { echo "the trace lacks '$step'"; return 1; }
  done
}
MWK_PRESS_PLAY=1 PASTURO_RUN_DIR="$run" bash "$src/scripts/run" --frames 1000000 "user_id=42;" >"$scratch/run1.out" 2>&1 &
script_pid=$!
wait_until "$script_pid" road_missing >/dev/null
kill -TERM "$script_pid" 2>/dev/null
wait "$script_pid"
status=$?
cat "$scratch/run1.out"
missing="$(road_missing)" || fail "$missing"
[ "$status" -eq 0 ] || fail "the run ended with $status"
grep -q "closed after" "$scratch/run1.out" || fail "the stopped game did not close in order"
grep -q "network_profile_url_ad=\"127.0.0.1:$(cat "$run/game_server.port")\"" "$run/game.xml" ||
  fail "the run's game.xml does not name the server"
[ -f "$run/pasturo" ] && [ ! -L "$run/pasturo" ] || fail "the run folder holds no copy of the program"
grep -q "content_url=\"http://127.0.0.1:$(cat "$run/content_server.port")\"" "$run/game.xml" ||
  fail "the run's game.xml does not name the content server"
peers_gone "$run"
# The login made an account, kept beside the run folder.
accounts="$scratch/run1-state/accounts.json"
[ -s "$accounts" ] || fail "no accounts file beside the run folder"
grep -q '"user_id"' "$accounts" || fail "the accounts file holds no account"
# The player's id, as the profile request after the login names it.
profile_user() { grep -o '"cmd":2,"data":{"user_id":[0-9]*' "$1" | head -n1 | grep -o '[0-9]*$'; }
player1="$(profile_user "$run/game_server_requests.log")"
[ -n "$player1" ] || fail "no profile request names the first run's player"

# 2. The game fails at once (a bad --frames): its status comes back, the peers are stopped.
run="$scratch/run2"
PASTURO_RUN_DIR="$run" bash "$src/scripts/run" --frames 0 >"$scratch/run2.out" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "a failing game gave $status, not 2"
peers_gone "$run"

# 3. Stopped (SIGTERM) while the game runs: the game closes in order, the peers are stopped.
# Meanwhile the content server answers the sample update: the version, the list in each
# language, and the pack that the list names, with the list's size and SHA-1.
run="$scratch/run3"
PASTURO_RUN_DIR="$run" bash "$src/scripts/run" --frames 100000 >"$scratch/run3.out" 2>&1 &
script_pid=$!
wait_until "$script_pid" grep -q "kind\":\"dicts" "$run/game_server_requests.log" 2>/dev/null ||
  fail "the game asked no dictionaries: $(cat "$scratch/run3.out")"
base="http://127.0.0.1:$(cat "$run/content_server.port")"
version="$(sed -n -E 's/.*full_version="([0-9.]+)".*/\1/p' "$run/game.xml")"
curl -sf "$base/XML/MaxContentVersion_pasturo_en_$version.xml" | grep -q '<version value="1.0.0.1"/>' ||
  fail "the content server gives no content version"
for locale in en ru; do
  curl -sf "$base/XML/ContentUpdate_pasturo_${locale}_$version.xml" >"$scratch/list_$locale.xml" ||
    fail "the content server gives no $locale content list"
done
url="$(sed -n -E 's/.* url="([^"]*)".*/\1/p' "$scratch/list_en.xml")"
hash="$(sed -n -E 's/.* hash="([^"]*)".*/\1/p' "$scratch/list_en.xml")"
size="$(sed -n -E 's/.* size="([^"]*)".*/\1/p' "$scratch/list_en.xml")"
[ "$url" = "$base/packs/sample_pack.pkg" ] || fail "the list names '$url' for the pack"
curl -sf "$url" -o "$scratch/sample_pack.pkg" || fail "the content server does not serve the pack"
[ "$(sha1sum <"$scratch/sample_pack.pkg" | cut -d' ' -f1)" = "$hash" ] || fail "the pack's SHA-1 is not the list's"
[ "$(stat -c %s "$scratch/sample_pack.pkg")" = "$size" ] || fail "the pack's size is not the list's"
cmp -s "$scratch/sample_pack.pkg" "$build/content_update/sample_pack.pkg" || fail "the served pack is not the built one"
kill -TERM "$script_pid"
wait "$script_pid"
cat "$scratch/run3.out"
grep -q "closed after" "$scratch/run3.out" || fail "the interrupted game did not close in order"
peers_gone "$run"

# 4. The same player again, with a fault script for the server: the account carries on (no
# new one), the faulted request stalls as scripted. Stopped once its Play road reached the start.
run="$scratch/run1"
printf 'dicts stall:300 x1\n' >"$scratch/faults.txt"
started_before="$(plays_started)"
started_again() { [ "$(plays_started)" -gt "$started_before" ]; }
MWK_PRESS_PLAY=1 PASTURO_RUN_DIR="$run" PASTURO_SERVER_ARGS="--faults $scratch/faults.txt" \
  PASTURO_SDK_MODE=sdk bash "$src/scripts/run" --frames 1000000 "user_id=42;" >"$scratch/run4.out" 2>&1 &
script_pid=$!
wait_until "$script_pid" started_again
reached=$?
kill -TERM "$script_pid" 2>/dev/null
wait "$script_pid"
status=$?
cat "$scratch/run4.out"
[ "$reached" -eq 0 ] || fail "the second run did not get through the start"
[ "$status" -eq 0 ] || fail "the second run ended with $status"
grep -q "\"kind\":\"dicts\".*\"verdict\":\"ok, stalled\"" "$run/game_server_requests.log" || fail "the fault script was not used"
grep -q "\"cmd\":0,.*\"verdict\":\"ok\"" "$run/game_server_requests.log" || fail "no login in the second run"
# The social account that the client-SDK host names is paired whenever its answer comes,
# in either run, so only the login's own account is compared.
[ "$(profile_user "$run/game_server_requests.log")" = "$player1" ] ||
  fail "the second run did not carry on with the first run's player ($player1)"
peers_gone "$run"

# 5. --new-player starts afresh: the old accounts are gone before the server starts; the game
# does not see the option. The client-SDK host runs in the mode given; a mode it does not
# know stops the script before anything runs.
PASTURO_RUN_DIR="$run" PASTURO_SDK_MODE=slow:20 bash "$src/scripts/run" --new-player --frames 1 \
  >"$scratch/run5.out" 2>&1 || fail "a run with --new-player failed: $(cat "$scratch/run5.out")"
grep -q "a new player" "$scratch/run5.out" || fail "--new-player was not taken"
grep -q "mode slow:20" "$scratch/run5.out" || fail "the client-SDK host did not run in the mode given"
grep -q '"user_id"' "$scratch/run1-state/accounts.json" 2>/dev/null && fail "--new-player kept the old accounts"
peers_gone "$run"
PASTURO_RUN_DIR="$scratch/run6" PASTURO_SDK_MODE='sdk; touch x' bash "$src/scripts/run" --frames 1 >"$scratch/run6.out" 2>&1
[ $? -eq 2 ] || fail "an unknown client-SDK mode was not refused"
[ -e "$scratch/run6/game_server.pid" ] && fail "peers started for an unknown client-SDK mode"

# 6. The content server's program killed outright takes its nginx with it.
work="$scratch/nginx_kill"
mkdir -p "$work/files" "$work/nginx"
"$build/tools/nginx_peer/nginx_peer" --root "$work/files" --work "$work/nginx" --port-file "$work/port" \
  </dev/null >"$work/out" 2>&1 &
peer_pid=$!
wait_until "$peer_pid" test -s "$work/port" || fail "nginx_peer did not start: $(cat "$work/out")"
pgrep -f "$work/nginx/nginx.conf" >/dev/null || fail "no nginx below nginx_peer"
kill -KILL "$peer_pid"
wait "$peer_pid" 2>/dev/null
# It goes on its own once its parent is gone, as fast as the machine lets it.
nginx_gone() { ! pgrep -f "$work/nginx/nginx.conf" >/dev/null; }
wait_until "$$" nginx_gone || fail "nginx outlived its killed nginx_peer"
echo "run_script_test: passed"

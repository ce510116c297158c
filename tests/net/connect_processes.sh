#!/usr/bin/env bash
# Two game processes join one race of the test race server, each on its own
# virtual display with the throttle held down, and leave through the menu.
# Checks the handshakes, the states each sent and the other received, a chat
# line from one shown in the other's console, a file uploaded by the other,
# the disconnects, and (strace) what the games opened.
#   bash tests/net/connect_processes.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export KR_HOME=$build/data
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe MESA_SHADER_CACHE_DISABLE=true
export SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0
fail() { echo "FAIL: $*"; for f in "$work"/home*/log.txt "$work"/server.log; do echo "== $f"; grep -v GL_EXTENSIONS "$f" | tail -40; done; exit 1; }

"$build/tests/net/test_race_server" --track rabbithill --riders 1 --seconds 120 --until-empty --probe-names \
  > "$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q '^port ' "$work/server.log" && break; sleep 0.1; done
port=$(awk '/^port /{print $2}' "$work/server.log")
[ -n "$port" ] || fail "the server printed no port"

play() {
  local n=$1
  mkdir -p "$work/home$n"
  XDG_DATA_HOME=$work/home$n XDG_CACHE_HOME=$work/home$n VELK_LOGFILE=$work/home$n/log.txt \
    xvfb-run -a -s "-screen 0 800x600x24" bash -c '
      strace -f -qq -e trace=open,openat,creat -o "$1/strace$2.txt" "$3/kestrun" --connect "127.0.0.1:$4" --nosound &
      game=$!
      window=$(xdotool search --sync --onlyvisible --name Kestrun | head -1)
      xdotool windowactivate --sync "$window" 2>/dev/null || true
      sleep 6
      xdotool keydown x
      sleep 10
      xdotool keyup x
      # Through the console (Chat key "t"): the first game says something,
      # the second sends a file from its outgoing folder.
      if [ "$2" = 1 ]; then line="hello from one"; else line="/sendfile notes.txt"; fi
      xdotool key t; sleep 0.5
      xdotool type --delay 50 "$line"; xdotool key Return; sleep 0.5
      xdotool key Escape
      sleep 4
      # Escape opens the main menu; its last row is Exit.
      xdotool key Escape; sleep 0.5
      for _ in 1 2 3 4 5 6 7 8; do xdotool key Down; sleep 0.1; done
      xdotool key Return; sleep 0.5; xdotool key Return
      for _ in $(seq 100); do kill -0 $game 2>/dev/null || break; sleep 0.2; done
      kill $game 2>/dev/null || true
      wait $game' _ "$work" "$n" "$build" "$port"
}
mkdir -p "$work/home2/Kestrun/outgoing"
seq 1 200 > "$work/home2/Kestrun/outgoing/notes.txt"
play 1 &
first=$!
sleep 2
play 2 &
second=$!
wait $first $second || true
for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.2; done

for n in 1 2; do
  log=$work/home$n/log.txt
  [ -f "$log" ] || fail "game $n wrote no log"
  for line in "Contacting server" "Sending client info" "Sending track acknowledgment" \
              "Sending bike acknowledgment" "1 laps" "Disconnecting"; do
    grep -q "] $line" "$log" || fail "game $n did not log '$line'"
  done
  # Nothing outside the user folder is written; no name from the server is opened.
  trace=$work/strace$n.txt
  [ -s "$trace" ] || fail "no trace of game $n"
  if grep -E 'O_WRONLY|O_RDWR|O_CREAT|creat\(' "$trace" | grep -v -E "\"($work/home$n/|/dev/|/proc/self/)" \
       | grep -v ENOENT | grep -q .; then
    grep -E 'O_WRONLY|O_RDWR|O_CREAT|creat\(' "$trace" | grep -v -E "\"($work/home$n/|/dev/|/proc/self/)" | head
    fail "game $n wrote outside its user folder"
  fi
  if grep -q 'kr_probe' "$trace"; then
    grep 'kr_probe' "$trace" | head
    fail "game $n opened a file named by the server"
  fi
done

# The line typed in the first game reached the server and came back to both as "name: text".
grep -q "^client 0 chat: hello from one$" "$work/server.log" || fail "the server took no chat line"
for n in 1 2; do
  grep -qE "\] [^:]*: hello from one$" "$work/home$n/log.txt" || fail "game $n did not show the chat line"
done

# The second game's upload arrived whole: its size and digest against openssl's.
grep -q "\] Sending file$" "$work/home2/log.txt" || fail "game 2 did not start the upload"
notes=$work/home2/Kestrun/outgoing/notes.txt
digest=$(openssl dgst -ripemd160 -r "$notes" | cut -d' ' -f1)
grep -q "^client 1 uploaded notes.txt: $(stat -c %s "$notes") bytes, RIPEMD-160 $digest$" "$work/server.log" \
  || fail "the server did not receive notes.txt whole"

# Each client's handshake in the order of the states, and its disconnect.
for c in 0 1; do
  types=$(awk -v c="client $c sent message" 'index($0, c) == 1 {print $5}' "$work/server.log" | uniq | tr '\n' ' ')
  case "$types" in
    "0 3 5 7 9 15 "* | "0 3 5 7 9 "*"15 "*) ;;
    *) fail "client $c's messages were: $types" ;;
  esac
  grep -q "^client $c slot [0-9]* states [1-9][0-9]* phase 15" "$work/server.log" \
    || fail "client $c sent no states or did not leave"
done
echo "two games raced through the test race server and left"

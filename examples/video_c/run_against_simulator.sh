#!/usr/bin/env bash
# Runs the example against a simulated video server on loopback that pushes
# an event every second; the example logs off after two and prints them.
# With a picture (4th argument) the server serves it, and the example saves
# one snapshot of channel 0, which ffprobe must decode to the picture's size.
set -u
example=$1
simulator=$2
port=$3
picture=${4:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/log"
serve=(--port "$port" --events 1)
[ -n "$picture" ] && serve+=(--picture "$picture")
"$simulator" "${serve[@]}" 2>"$dir/log" >/dev/null &
server=$!
exec 3<"$dir/log"
# The server says when it listens; its further lines are read and dropped.
ready=0
while IFS= read -r -t 10 line <&3; do
  case "$line" in *"listening on"*) ready=1; break ;; esac
done
cat <&3 >/dev/null &
drain=$!
status=1
if [ $ready -eq 1 ]; then
  out=$("$example" --address 127.0.0.1 --port "$port" --events 2 --seconds 20 2>&1)
  status=$?
  printf '%s\n' "$out"
  if [ $status -eq 0 ] && [ -n "$picture" ]; then
    "$example" --address 127.0.0.1 --port "$port" --snapshot "$dir/snapshot.jpg" || status=1
  fi
fi
kill -TERM "$server" 2>/dev/null
wait "$server" 2>/dev/null
wait "$drain" 2>/dev/null
[ $ready -eq 1 ] || { echo "the simulated server did not start"; exit 1; }
[ $status -eq 0 ] || exit $status
printf '%s\n' "$out" | grep -q "^logged on: " || exit 1
[ "$(printf '%s\n' "$out" | grep -c '^message: event 8')" -ge 2 ] || exit 1
printf '%s\n' "$out" | grep -q "^logged off" || exit 1
if [ -n "$picture" ]; then
  want=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$picture")
  got=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$dir/snapshot.jpg")
  echo "snapshot decodes to $got (served picture $want)"
  [ -n "$want" ] && [ "$got" = "$want" ] && cmp -s "$picture" "$dir/snapshot.jpg" || exit 1
fi

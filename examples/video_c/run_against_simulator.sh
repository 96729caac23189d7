#!/usr/bin/env bash
# Runs the example against a simulated video server on loopback that pushes
# an event every second, streams a real H.264 picture and serves a real JPEG
# picture: the example logs off after two events, records two seconds of
# channel 0 and saves one snapshot, and ffprobe must decode both.
#   run_against_simulator.sh EXAMPLE SIMULATOR PORT FIXTURES_DIR
set -u
example=$1
simulator=$2
port=$3
fixtures=$4
picture=$fixtures/picture_320x240.jpg
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/log"
"$simulator" --port "$port" --events 1 --h264 "$fixtures/video/testsrc_320x240.h264" \
  --g711 "$fixtures/video/tone_8k.ulaw" --size 320x240 --picture "$picture" \
  --recordings "$fixtures/video/testsrc_320x240.h264" 2>"$dir/log" >/dev/null &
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
  if [ $status -eq 0 ]; then
    "$example" --address 127.0.0.1 --port "$port" --record 2 --out "$dir/record.h264" || status=1
  fi
  if [ $status -eq 0 ]; then
    # Stopped before its time, a recording fails and says what it kept.
    "$example" --address 127.0.0.1 --port "$port" --record 30 --out "$dir/cut.h264" 2>"$dir/cut.err" &
    recorder=$!
    for _ in $(seq 50); do [ -s "$dir/cut.h264" ] && break; sleep 0.2; done
    kill -TERM "$recorder"
    wait "$recorder" && status=1
    cat "$dir/cut.err"
    grep -q "ended early (interrupted) after [1-9][0-9]* video frames" "$dir/cut.err" || status=1
    # A full disk ends a recording at once, with the reason.
    "$example" --address 127.0.0.1 --port "$port" --record 30 --out /dev/full 2>"$dir/full.err" && status=1
    cat "$dir/full.err"
    grep -q "writing /dev/full failed after [0-9]* video frames: No space left" "$dir/full.err" || status=1
  fi
  if [ $status -eq 0 ]; then
    "$example" --address 127.0.0.1 --port "$port" --snapshot "$dir/snapshot.jpg" || status=1
  fi
  if [ $status -eq 0 ]; then
    listing=$("$example" --address 127.0.0.1 --port "$port" --records 2017-06-15 2>&1) || status=1
    printf '%s\n' "$listing"
    name=$(printf '%s\n' "$listing" | sed -n 's/^file: \(.*\.264\).*/\1/p' | head -n 1)
    [ -n "$name" ] || status=1
  fi
  if [ $status -eq 0 ]; then
    "$example" --address 127.0.0.1 --port "$port" --fetch "$name" --out "$dir/fetched.h264" || status=1
    # A fetch that cannot write fails as a write, not as a read.
    "$example" --address 127.0.0.1 --port "$port" --fetch "$name" --out /dev/full 2>"$dir/fetch_full.err" && status=1
    cat "$dir/fetch_full.err"
    grep -q "writing /dev/full failed after [0-9]* bytes of .*: No space left" "$dir/fetch_full.err" || status=1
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
# What was recorded decodes: the picture's size and at least a frame.
probe=$(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=width,height,nb_read_frames -of csv=p=0 "$dir/record.h264")
echo "recording decodes to $probe"
case "$probe" in 320,240,[1-9]*) ;; *) exit 1 ;; esac
# The fetched recording decodes too.
fetched=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 \
  -f h264 "$dir/fetched.h264")
echo "fetched recording decodes to $fetched frames"
case "$fetched" in [1-9]*) ;; *) exit 1 ;; esac
# The snapshot is the served picture, whole.
got=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 "$dir/snapshot.jpg")
echo "snapshot decodes to $got"
[ "$got" = "320,240" ] && cmp -s "$picture" "$dir/snapshot.jpg" || exit 1

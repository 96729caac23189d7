#!/bin/sh
# Runs the example against a simulated video server on loopback that pushes
# an event every second; the example logs off after two and prints them.
set -u
example=$1
simulator=$2
port=$3
"$simulator" --port "$port" --events 1 >/dev/null 2>&1 &
server=$!
# The server needs a moment to listen; the example's logon is retried until it does.
tries=0
while :; do
  out=$("$example" --address 127.0.0.1 --port "$port" --events 2 --seconds 20 2>&1)
  status=$?
  case "$out" in
    *"failed: 998"*) tries=$((tries + 1)); [ $tries -lt 50 ] && { sleep 0.1; continue; } ;;
  esac
  break
done
kill -TERM "$server" 2>/dev/null
wait "$server" 2>/dev/null
printf '%s\n' "$out"
[ $status -eq 0 ] || exit $status
printf '%s\n' "$out" | grep -q "^logged on: " || exit 1
[ "$(printf '%s\n' "$out" | grep -c '^message: event 8')" -ge 2 ] || exit 1
printf '%s\n' "$out" | grep -q "^logged off" || exit 1

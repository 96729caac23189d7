#!/bin/sh
# What the example says about its port: a port that is not one is refused
# before the SDK starts, and a port another program holds is reported as
# such, never as "listening". Runs in a network namespace of its own.
#   check_port_reports.sh EXAMPLE SIMULATOR PORT
set -u
example=$1
simulator=$2
port=$3
work=$(mktemp -d)
holder=
status=0

finish() {
  if [ -n "$holder" ]; then
    kill -TERM "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "FAIL: $*"
  echo "-- stdout:"; cat "$work/out"
  echo "-- stderr:"; cat "$work/err"
  status=1
}

for bad in abc 99999 0 -1 7x 65536 ""; do
  "$example" --port "$bad" --wait 0 >"$work/out" 2>"$work/err"
  code=$?
  [ "$code" -eq 2 ] || fail "--port '$bad' ended with $code, not 2"
  grep -q -- "--port takes a number from 1 to 65535, not \"$bad\"" "$work/err" ||
    fail "--port '$bad' without the reason"
  ! grep -q listening "$work/out" || fail "--port '$bad' claims to listen"
done

# The simulated gate's per-request service holds the port; it says so once
# it listens.
"$simulator" --no-connect --serve "127.0.0.1:$port" 2>"$work/holder" &
holder=$!
tries=0
until grep -q "serving per-request connections" "$work/holder"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    echo "FAIL: the simulator did not take port $port"; cat "$work/holder"; exit 1
  fi
  sleep 0.05
done

"$example" --port "$port" --address 127.0.0.1 --wait 1 >"$work/out" 2>"$work/err"
code=$?
[ "$code" -eq 1 ] || fail "a taken port ended with $code, not 1"
grep -q "cannot listen on 127.0.0.1 port $port: Address already in use; the SDK keeps retrying" "$work/err" ||
  fail "a taken port is not reported"
! grep -q "^listening" "$work/out" || fail "a taken port is reported as listening"

[ "$status" -eq 0 ] && echo "port reports as expected"
exit $status

#!/bin/sh
# Runs the example against a simulated gate on loopback: the gate keeps
# trying to connect until the example listens, and is ended by its pid.
set -u
example=$1
simulator=$2
port=$3
"$simulator" --sdk "127.0.0.1:$port" --reconnect-ms 200 --persons 3 2>/dev/null &
gate=$!
"$example" --port "$port" --address 127.0.0.1 --wait 20
status=$?
kill -TERM "$gate" 2>/dev/null
wait "$gate" 2>/dev/null
exit $status

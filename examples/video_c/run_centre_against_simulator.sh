#!/usr/bin/env bash
# Runs the example as a centre server on loopback and the simulator as a
# device in centre mode: the device registers and the example prints the
# registration; the device goes offline and the example prints that; a
# device with the wrong password is refused and ends with a failure; the
# example then stops cleanly on SIGTERM.
#   run_centre_against_simulator.sh EXAMPLE SIMULATOR PORT
set -u
example=$1
simulator=$2
port=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/out"
"$example" --centre "$port" --user admin --password admin --seconds 60 >"$dir/out" 2>&1 &
centre=$!
exec 3<"$dir/out"

# Reads the example's lines, showing them, until one matches the pattern.
wait_line() {
  local line
  while IFS= read -r -t 10 line <&3; do
    printf '%s\n' "$line"
    case "$line" in $1) return 0 ;; esac
  done
  echo "no line like '$1' came"
  return 1
}

ok=0
if wait_line "centre: listening on port $port"; then
  "$simulator" --centre "$port" --id 7301 --user admin --password admin 2>"$dir/device.log" &
  device=$!
  if wait_line "registered: device 7301, *user \"admin\"*"; then
    kill -TERM "$device"
    wait "$device"
    wait_line "offline: device 7301 *" && ok=1
    # A device the centre refuses ends at once and fails, saying why.
    if [ $ok -eq 1 ]; then
      ok=0
      timeout 20 "$simulator" --centre "$port" --id 7302 --user admin --password wrong 2>"$dir/refused.log" &&
        echo "a refused device ended with success"
      cat "$dir/refused.log"
      grep -q "the centre closed the registration of device 7302" "$dir/refused.log" &&
        wait_line "refused: device 7302 *" && ok=1
    fi
  else
    kill -TERM "$device"
    wait "$device"
    cat "$dir/device.log"
  fi
fi
kill -TERM "$centre"
wait "$centre"
status=$?
# The rest of what it printed, to its end.
cat <&3
[ $ok -eq 1 ] || exit 1
[ $status -eq 0 ] || { echo "the example ended with $status"; exit 1; }

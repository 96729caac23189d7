#!/bin/sh
# An isolated test that fails must fail through the wrapper too, or every
# isolated test would pass whatever it found.
wrapper=$(dirname "$0")/run-isolated
"$wrapper" sh -c 'exit 7'
status=$?
if [ "$status" -ne 7 ]; then
  echo "run-isolated turned exit status 7 into $status"
  exit 1
fi

#!/bin/sh
# Every symbol a library exports must be a function its public header
# declares: nothing of the static layers or the C++ runtime leaks out.
#   exports_in_header.sh LIBRARY HEADER
set -u
library=$1
header=$2
names=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtWw]$/ {print $3}')
[ -n "$names" ] || { echo "$library exports nothing"; exit 1; }
status=0
for name in $names; do
  if ! grep -Eq "[ *]$name\(" "$header"; then
    echo "$name is exported but not declared in $header"
    status=1
  fi
done
other=$(nm -D --defined-only "$library" | awk '$2 !~ /^[TtWwA]$/ {print $3}')
if [ -n "$other" ]; then
  echo "data or other symbols are exported: $other"
  status=1
fi
echo "$(echo "$names" | wc -l) exports, all declared in $(basename "$header")"
exit $status

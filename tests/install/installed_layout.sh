#!/usr/bin/env bash
# What an installation holds: every SDK in lib/ with its soname, dev link,
# header, pkg-config file and CMake targets, exporting only its public names;
# every program in bin/ answering --help and --version, with a man page; the
# tool's language files, desktop entry and icon.
#   installed_layout.sh PREFIX VERSION
set -euo pipefail
prefix=$1 version=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

libraries=0
for real in "$prefix"/lib/lib*.so.1.0.0; do
  [ -e "$real" ] || continue
  libraries=$((libraries + 1))
  file=${real##*/}
  name=${file#lib}; name=${name%.so.1.0.0}
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
  [ "$(readlink "$prefix/lib/lib$name.so.1")" = "$file" ] || fail "lib$name.so.1 does not point to $file"
  [ "$(readlink "$prefix/lib/lib$name.so")" = "lib$name.so.1" ] || fail "lib$name.so does not point to lib$name.so.1"
  readelf -d "$real" | grep -q "SONAME.*\[lib$name.so.1\]" || fail "$file has no soname lib$name.so.1"
  case $name in
    OmbrixApi) exports=OMBRIX_ ;;
    Tarvik) exports=SNET_ ;;
    *) fail "no export prefix known for $name"; exports=none ;;
  esac
  others=$(nm -D --defined-only "$real" | awk '$2 != "A" {print $3}' | grep -v "^$exports" || true)
  [ -z "$others" ] || fail "$file exports more than $exports*: $(head -3 <<<"$others")"
  for f in "include/$name.h" "lib/pkgconfig/$lower.pc" "lib/cmake/Ombrix/${name}Targets.cmake"; do
    [ -f "$prefix/$f" ] || fail "$f missing"
  done
  grep -q "^Version: $version\$" "$prefix/lib/pkgconfig/$lower.pc" || fail "$lower.pc does not give version $version"
done
[ "$libraries" -gt 0 ] || fail "no library in $prefix/lib"
[ -f "$prefix/lib/cmake/Ombrix/OmbrixConfig.cmake" ] || fail "OmbrixConfig.cmake missing"
[ -f "$prefix/lib/cmake/Ombrix/OmbrixConfigVersion.cmake" ] || fail "OmbrixConfigVersion.cmake missing"

programs=0
for program in "$prefix"/bin/*; do
  programs=$((programs + 1))
  name=${program##*/}
  help=$("$program" --help 2>/dev/null) || fail "$name --help ended with $?"
  grep -qi "usage" <<<"$help" || fail "$name --help printed no usage on stdout"
  answer=$("$program" --version 2>/dev/null) || fail "$name --version ended with $?"
  [ "$answer" = "$name $version" ] || fail "$name --version said '$answer'"
  [ -f "$prefix/share/man/man1/$name.1.gz" ] || fail "no man page for $name"
done
[ "$programs" -gt 0 ] || fail "no program in $prefix/bin"

if [ -e "$prefix/bin/OmbrixTool" ]; then
  for f in share/ombrixtool/Language/OmbrixTool.ini share/ombrixtool/Language/English.ini \
           share/applications/ombrixtool.desktop share/icons/hicolor/scalable/apps/ombrixtool.svg; do
    [ -f "$prefix/$f" ] || fail "$f missing"
  done
fi
echo "$libraries libraries, $programs programs, $failures failures"
[ "$failures" -eq 0 ]

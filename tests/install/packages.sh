#!/usr/bin/env bash
# cpack -G DEB in the build folder: the packages an integrator installs, with
# their contents, their dependencies (dpkg-shlibdeps) and no lintian error.
#   packages.sh BUILD_DIR VERSION PACKAGE...
set -euo pipefail
build=$1 version=$2
shift 2
out=$build/packages
rm -rf "$out"
(cd "$build" && cpack -G DEB >"$build/cpack.log") || { cat "$build/cpack.log"; exit 1; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# package -> a dependency it must declare | paths it must hold (grep
# patterns over dpkg-deb -c).
declare -A expected=(
  [libombrixapi1]='libc6|/usr/lib/libOmbrixApi.so.1.0.0$ /usr/lib/libOmbrixApi.so.1[[:space:]]->'
  [libombrixapi-dev]="libombrixapi1 (= $version)|/usr/include/OmbrixApi.h$ /usr/lib/libOmbrixApi.so[[:space:]]-> /usr/lib/pkgconfig/ombrixapi.pc$ /usr/lib/cmake/Ombrix/OmbrixApiTargets.cmake$"
  [libtarvik1]='libc6|/usr/lib/libTarvik.so.1.0.0$ /usr/lib/libTarvik.so.1[[:space:]]->'
  [libtarvik-dev]="libtarvik1 (= $version)|/usr/include/Tarvik.h$ /usr/lib/libTarvik.so[[:space:]]-> /usr/lib/pkgconfig/tarvik.pc$ /usr/lib/cmake/Ombrix/TarvikTargets.cmake$"
  [ombrix-sdk-dev]='|/usr/lib/cmake/Ombrix/OmbrixConfig.cmake$ /usr/lib/cmake/Ombrix/OmbrixConfigVersion.cmake$'
  [ombrixtool]='libqt6widgets6|/usr/bin/OmbrixTool$ /usr/bin/ombrix-cli$ /usr/share/ombrixtool/Language/English.ini$ /usr/share/applications/ombrixtool.desktop$ /usr/share/icons/hicolor/scalable/apps/ombrixtool.svg$ /usr/share/man/man1/OmbrixTool.1.gz$ /usr/share/man/man1/ombrix-cli.1.gz$'
  [ombrix-simulators]='libevent|/usr/bin/ombrix-gate-sim$ /usr/bin/ombrix-gate-device$ /usr/bin/ombrix-discovery-device$ /usr/share/man/man1/ombrix-gate-sim.1.gz$'
)

debs=()
for package in "$@"; do
  deb=$(ls "$out/${package}_${version}_"*.deb 2>/dev/null | head -n 1 || true)
  if [ -z "$deb" ]; then fail "no package $package"; continue; fi
  debs+=("$deb")
  contents=$(dpkg-deb -c "$deb")
  entry=${expected[$package]:-|}
  dependency=${entry%%|*}
  for path in ${entry#*|}; do
    grep -q -- "\.$path" <<<"$contents" || fail "$package does not hold $path"
  done
  grep -q -- "\./usr/share/doc/$package/copyright$" <<<"$contents" || fail "$package has no copyright file"
  info=$(dpkg-deb -f "$deb" Package Version Depends)
  echo "$info" | sed "s/^/  /"
  if [ -n "$dependency" ]; then
    grep -qF "$dependency" <<<"$(grep '^Depends:' <<<"$info")" || fail "$package does not depend on $dependency"
  fi
done
# Nothing packaged that the list above does not know.
for deb in "$out"/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  [[ " $* " == *" $name "* ]] || fail "unexpected package $name"
done

# lintian refuses nothing but errors; warnings are reported for reading.
if ! lintian --fail-on error --allow-root --tag-display-limit 0 "${debs[@]}" >"$build/lintian.log" 2>&1; then
  fail "lintian found errors"
fi
cat "$build/lintian.log"
echo "${#debs[@]} packages, $failures failures"
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# The installed OmbrixTool, started with a fresh HOME and no --config-dir,
# comes up in a real window with its texts and keeps what Add Device writes
# in the user's configuration folder; a copy in a folder with Language/
# keeps using that folder. tool_driver.so does the clicking.
#   installed_tool.sh PREFIX DRIVER WORK
set -euo pipefail
prefix=$1 driver=$2 work=$3
rm -rf "$work"
mkdir -p "$work/installed-home" "$work/portable-home" "$work/portable"

# A display of our own: Xvfb picks a free number and says which.
mkfifo "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true' EXIT
read -r display <"$work/display"

# Sanitizer builds: the driver is loaded ahead of the runtime; Qt's and X's
# own allocations are not ours to account for here, and libxkbcommon-x11
# hands strndup a keymap name without a terminator, which strict string
# checks would report.
asan=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:detect_leaks=0:strict_string_checks=0

run_tool() {  # program home -> its stdout in $work/out
  (cd "$work" && env -u XDG_CONFIG_HOME -u QT_QPA_PLATFORM HOME="$2" DISPLAY=":$display" \
     LANG=C.UTF-8 LC_ALL=C.UTF-8 ASAN_OPTIONS="$asan" LD_PRELOAD="$driver" "$1" >"$work/out")
  cat "$work/out"
  grep -qx "add button: Add Device" "$work/out"
  grep -qx "added" "$work/out"
}

expect_device() {  # config.ini
  grep -q "^DEVICEIP1=10.0.0.7" "$1" || { echo "no device in $1"; cat "$1" 2>/dev/null; exit 1; }
}

echo "== installed copy"
run_tool "$prefix/bin/OmbrixTool" "$work/installed-home"
expect_device "$work/installed-home/.config/ombrixtool/config.ini"
[ "$(stat -c %a "$work/installed-home/.config/ombrixtool")" = 700 ]
[ ! -e "$prefix/bin/config.ini" ] && [ ! -e "$prefix/bin/Language" ]

echo "== portable copy"
cp "$prefix/bin/OmbrixTool" "$work/portable/"
cp -r "$prefix/share/ombrixtool/Language" "$work/portable/"
run_tool "$work/portable/OmbrixTool" "$work/portable-home"
expect_device "$work/portable/config.ini"
[ ! -e "$work/portable-home/.config/ombrixtool" ]

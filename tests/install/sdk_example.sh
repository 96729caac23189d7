#!/usr/bin/env bash
# Builds one example application against an installed kit only, once with
# pkg-config and once with find_package(Ombrix), and runs each build against
# the installed simulator, as an integrator would.
#   sdk_example.sh PREFIX EXAMPLE_DIR WORK PKGCONFIG_NAME COMPONENT SIMULATOR PORT ISOLATE CC [FLAGS]
set -euo pipefail
prefix=$1 example=$2 work=$3 pc=$4 component=$5 simulator=$6 port=$7 isolate=$8 cc=$9 flags=${10:-}
rm -rf "$work"
mkdir -p "$work/pkg-config" "$work/cmake-project"
sources=("$example"/*.c)
library=lib$component.so.1

links_by_soname() {
  if ! readelf -d "$1" | grep -q "NEEDED.*\[$library\]"; then
    echo "$1 does not record $library"; readelf -d "$1"; exit 1
  fi
}

run() {
  echo "== $1"
  if [ -x "$example/run_against_simulator.sh" ]; then
    # The media fixtures the video example streams sit beside the examples.
    "$isolate" "$example/run_against_simulator.sh" "$1" "$prefix/bin/$simulator" "$port" \
      "$example/../../tests/fixtures"
  else
    echo "(no run_against_simulator.sh in $example: built, not run)"
  fi
}

# pkg-config sees only the installation's .pc files.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
read -r -a pc_flags <<<"$(pkg-config --cflags --libs "$pc")"
read -r -a extra <<<"$flags"
"$cc" "${extra[@]}" "${sources[@]}" "${pc_flags[@]}" -pthread -o "$work/pkg-config/example"
links_by_soname "$work/pkg-config/example"
LD_LIBRARY_PATH=$prefix/lib run "$work/pkg-config/example"

# The few lines an integrator's own CMake project needs.
cat >"$work/cmake-project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(example C)
find_package(Ombrix 1 CONFIG REQUIRED COMPONENTS $component)
find_package(Threads REQUIRED)
add_executable(example ${sources[*]})
target_link_libraries(example PRIVATE Ombrix::$component Threads::Threads)
CMAKE
cmake -S "$work/cmake-project" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/cmake-configure.log"
cmake --build "$work/cmake-build" >"$work/cmake-build.log"
links_by_soname "$work/cmake-build/example"
run "$work/cmake-build/example"

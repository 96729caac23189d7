#!/usr/bin/env bash
# Installs the build into a fresh prefix for the tests that use an installed kit.
#   install_kit.sh BUILD_DIR PREFIX
set -euo pipefail
rm -rf "$2"
cmake --install "$1" --prefix "$2" >/dev/null

#!/usr/bin/env bash
# make demo: the sample host with the sample plug-ins and profiles, run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export BUILD_ROOT="$root/build"

"$root/scripts/deps.sh"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" --target ausrvc_demo

source "$root/scripts/wine-env.sh"
trap wine_stop EXIT
wine_start

cd "$BUILD_ROOT/mingw/demo"
"$WINE" host.exe

# The same steps through the C++ layer (ausrvc.hpp).
echo
echo "cpp_host.exe: the same host written with ausrvc.hpp"
"$WINE" cpp_host.exe

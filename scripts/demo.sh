#!/usr/bin/env bash
# make demo: each sample host with the sample plug-ins and profiles, run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
export BUILD_ROOT="$root/build"
hosts=(host.exe cpp_host.exe c_host.exe)  # the sample host, its steps through ausrvc.hpp, and a smaller C one

"$root/scripts/deps.sh"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" --target ausrvc_demo

source "$root/scripts/wine-env.sh"
trap wine_stop EXIT
wine_start

cd "$BUILD_ROOT/mingw/demo"
status=0
for host in "${hosts[@]}"; do
  echo "== $host"
  "$WINE" "$host" || status=1
done
exit $status

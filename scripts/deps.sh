#!/usr/bin/env bash
# Installs the Debian packages a command needs, or names the missing ones and fails.
#   deps.sh          everything make test needs (the default)
#   deps.sh sdk      only what building the SDK tree needs (make install)
#   deps.sh format   clang-format, for scripts/format.sh
set -euo pipefail

sdk=(g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 cmake ninja-build llvm)
case "${1:-test}" in
  sdk) packages=("${sdk[@]}") ;;
  format) packages=(clang-format-14) ;;
  test) packages=("${sdk[@]}" wine64 googletest clang lld libclang-rt-14-dev pkgconf) ;;
  *) echo "usage: deps.sh [test|sdk|format]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"

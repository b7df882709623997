#!/usr/bin/env bash
# Installs the Debian packages of a list (default scripts/packages.txt) that are missing.
# Does nothing (and needs no network) when all of them are present. The packages after a
# line "[no-recommends]" are installed without the packages they only recommend.
#   scripts/deps.sh [LIST]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list=${1:-$here/packages.txt}
missing=()       # installed as apt-get would by default
missing_lean=()  # installed with --no-install-recommends
lean=0
while read -r p; do
  if [ "$p" = "[no-recommends]" ]; then lean=1; continue; fi
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] && continue
  if [ $lean = 1 ]; then missing_lean+=("$p"); else missing+=("$p"); fi
done < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
all=("${missing[@]}" "${missing_lean[@]}")
[ ${#all[@]} -eq 0 ] && exit 0
echo "Installing missing packages: ${all[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Not root: install these packages first (apt-get install ${all[*]})." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
[ ${#missing[@]} -eq 0 ] || apt-get install -y -q "${missing[@]}"
[ ${#missing_lean[@]} -eq 0 ] || apt-get install -y -q --no-install-recommends "${missing_lean[@]}"

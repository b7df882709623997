#!/usr/bin/env bash
# make package-check: checks the Debian packages that make package left in BUILD_DIR/debs
# with Debian's own tools, then runs every program from a tree they were unpacked into.
#   scripts/package-check.sh BUILD_DIR
# Needs no network; installs nothing into the system (the installation it tries goes into
# a temporary root).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "${1:?usage: package-check.sh BUILD_DIR}" && pwd)
version=$(sed -n 's/^project(Zorvex VERSION \([^ ]*\).*/\1/p' "$root/CMakeLists.txt")
scratch=$(mktemp -d)
gateway_pid=""
cleanup() {
  [[ -n "$gateway_pid" ]] && kill "$gateway_pid" 2>/dev/null && wait "$gateway_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
step() { echo "== $*"; }
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

shopt -s nullglob
debs=("$dir"/debs/*.deb)
[[ ${#debs[@]} -ge 2 ]] || { echo "No packages in $dir/debs: run make package first." >&2; exit 1; }
deb_of() { local f=("$dir"/debs/"$1"_*.deb); [[ ${#f[@]} -eq 1 ]] && echo "${f[0]}"; }

step "changelog names version $version"
top=$(dpkg-parsechangelog -l "$root/packaging/debian/changelog" -S Version)
[[ "$top" == "$version" ]] || fail "packaging/debian/changelog starts with $top, the project is $version: add an entry"

step "lintian (no errors)"
lintian --allow-root --fail-on error --tag-display-limit 0 "${debs[@]}" || fail "lintian reports errors"

# What each package must hold, beside its copyright and changelog.
declare -A want=(
  [zorvex]="./usr/bin/zorvex ./usr/bin/zorvex-tool ./usr/share/applications/zorvex.desktop
            ./usr/share/icons/hicolor/scalable/apps/zorvex.svg ./usr/share/icons/hicolor/48x48/apps/zorvex.png
            ./usr/share/man/man1/zorvex.1.gz ./usr/share/man/man1/zorvex-tool.1.gz"
  [zorvex-gateway]="./usr/bin/zorvex-gateway ./lib/systemd/system/zorvex-gateway.service
                    ./usr/share/man/man1/zorvex-gateway.1.gz ./etc/logrotate.d/zorvex-gateway"
  [zorvex-host]="./usr/bin/zorvex-host ./lib/systemd/system/zorvex-host@.service
                 ./usr/share/man/man1/zorvex-host.1.gz"
)
mkdir -p "$scratch/root"
for pkg in zorvex zorvex-gateway zorvex-host; do
  deb=$(deb_of "$pkg") || true
  if [[ -z "$deb" ]]; then
    [[ "$pkg" == zorvex-host ]] && { step "zorvex-host: no package (the program is not built yet)"; continue; }
    fail "no package $pkg"; continue
  fi
  step "$pkg: dpkg-deb --contents, dpkg -x"
  dpkg-deb --contents "$deb" | awk '{print $6}' >"$scratch/$pkg.list"
  for path in ${want[$pkg]} "./usr/share/doc/$pkg/copyright" "./usr/share/doc/$pkg/changelog.gz"; do
    grep -qxF "$path" "$scratch/$pkg.list" || fail "$pkg lacks $path"
  done
  [[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "$pkg is not version $version"
  dpkg -x "$deb" "$scratch/root"
done
r=$scratch/root

step "icons have their sizes"
for png in "$r"/usr/share/icons/hicolor/*/apps/zorvex.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")  # 48x48
  file "$png" | grep -q "${size%x*} x ${size#*x}," || fail "$png is not $size"
done

step "desktop-file-validate"
desktop-file-validate "$r/usr/share/applications/zorvex.desktop" || fail "the desktop entry"

step "systemd-analyze verify"
# The units are checked in the unpacked tree, beside a copy of the system's own units
# (the targets they name); their man pages are looked up there too.
mkdir -p "$r/lib/systemd/system"
cp -rn /lib/systemd/system/. "$r/lib/systemd/system/"
if [[ ! -e "$r/lib/systemd/system/zorvex-host@.service" ]]; then
  # Until zorvex-host is built, its unit is checked against a stand-in program.
  cp "$root/packaging/systemd/zorvex-host@.service" "$r/lib/systemd/system/"
  printf '#!/bin/sh\nexit 0\n' >"$r/usr/bin/zorvex-host"
  chmod 755 "$r/usr/bin/zorvex-host"
  gzip -9n -c "$root/packaging/man/zorvex-host.1" >"$r/usr/share/man/man1/zorvex-host.1.gz"
fi
for unit in zorvex-gateway.service zorvex-host@0.service; do
  MANPATH=$r/usr/share/man systemd-analyze verify --root="$r" "$r/lib/systemd/system/$unit" ||
    fail "systemd-analyze verify $unit"
done

step "each program answers --version and --help from the unpacked tree"
programs=(zorvex zorvex-tool zorvex-gateway)
[[ -n "$(deb_of zorvex-host)" ]] && programs+=(zorvex-host)
for p in "${programs[@]}"; do
  # No display: the viewer must answer without one.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$r/usr/bin/$p" --version) ||
    fail "$p --version exited $?"
  [[ "$(head -n 1 <<<"$out")" == "$p (Zorvex) $version" ]] || fail "$p --version printed: $out"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$r/usr/bin/$p" --help) ||
    fail "$p --help exited $?"
  grep -qi "^usage: " <<<"$out" || fail "$p --help printed: $out"
done

step "the gateway runs from the unpacked tree and logs to its log folder"
mkdir -p "$scratch/log"
printf 'secure_key = %s\nbind = 127.0.0.1\nport = 0\n' "$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')" \
  >"$scratch/gateway.conf"
"$r/usr/bin/zorvex-gateway" --config "$scratch/gateway.conf" --log-folder "$scratch/log" \
  >"$scratch/gateway.out" 2>"$scratch/gateway.err" &
gateway_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$scratch/gateway.out" && break
  kill -0 "$gateway_pid" 2>/dev/null || break
  sleep 0.1
done
if grep -q '^listening on 127.0.0.1:[0-9]' "$scratch/gateway.out"; then
  kill -TERM "$gateway_pid"
  wait "$gateway_pid" || fail "zorvex-gateway exited $? on SIGTERM"
  gateway_pid=""
  grep -q 'gateway started: HTTP, secure key set' "$scratch/log/zorvex-gateway.log" ||
    fail "no start line in the log folder"
  grep -q 'gateway started' "$scratch/gateway.err" || fail "no start line on standard error"
  ! grep -rqiF "$(sed -n 's/^secure_key = //p' "$scratch/gateway.conf")" "$scratch/log" "$scratch/gateway.out" \
    "$scratch/gateway.err" || fail "the secure key shows in the gateway's output"
else
  fail "zorvex-gateway did not start: $(cat "$scratch/gateway.err")"
fi

# dpkg --root with chrootless maintainer scripts runs the real scripts of the built
# packages against a temporary root (they prefix every path with DPKG_ROOT); adduser,
# chown and the systemd helpers are stand-ins, so nothing touches this system.
step "the three packages installed at once into a temporary root, in both orders"
mkdir -p "$scratch/stand-ins"
for cmd in adduser chown deb-systemd-helper deb-systemd-invoke systemctl; do
  printf '#!/bin/sh\nexit 0\n' >"$scratch/stand-ins/$cmd"
done
chmod +x "$scratch/stand-ins"/*
for order in "zorvex-host zorvex-gateway" "zorvex-gateway zorvex-host"; do
  tree="$scratch/root-${order// /-}"
  mkdir -p "$tree/var/lib/dpkg/info" "$tree/var/lib/dpkg/updates"
  touch "$tree/var/lib/dpkg/status"
  ordered=()
  for p in $order zorvex; do ordered+=("$(deb_of "$p")"); done
  if ! PATH="$scratch/stand-ins:$PATH" dpkg --root="$tree" --force-script-chrootless --force-depends \
      --force-not-root --log=/dev/null -i "${ordered[@]}" >"$tree.log" 2>&1; then
    fail "dpkg -i $order: $(tail -n 3 "$tree.log")"
    continue
  fi
  etc="$tree/etc/zorvex"
  key=$(sed -n 's/^secure_key = //p' "$etc/gateway.conf")
  [[ -n "$key" ]] || fail "$order: no key in gateway.conf"
  for f in zorvex.conf zorvex-host.conf; do
    [[ "$(sed -n 's/^secure_key = //p' "$etc/$f")" == "$key" ]] || fail "$order: $f lacks the gateway's key"
  done
  [[ "$(stat -c %a "$etc/zorvex.conf")" == 644 ]] || fail "$order: zorvex.conf is not readable by every user"
  [[ "$(stat -c %a "$etc/zorvex-host.conf")" == 640 ]] || fail "$order: zorvex-host.conf is not 0640"
  if [[ $(id -u) -eq 0 ]] && id nobody >/dev/null 2>&1; then
    chmod 755 "$scratch" "$tree" "$tree/etc"
    runuser -u nobody -- cat "$etc/zorvex.conf" >/dev/null || fail "$order: a normal user cannot read zorvex.conf"
  fi
done

if [[ $failures -ne 0 ]]; then
  echo "package check: $failures failure(s)" >&2
  exit 1
fi
echo "package check: ${#debs[@]} packages passed"

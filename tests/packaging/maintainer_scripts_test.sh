#!/bin/bash
# The service packages' maintainer scripts run against a temporary root (DPKG_ROOT, as
# dpkg --root sets it), in both orders and over a 1.0 installation: the host's file and
# the shared file end up with the gateway's key, modes and owners as a normal user's
# viewer and the services need them, and purging removes what the packages wrote.
# Commands that would touch the real system (adduser, chown, the systemd helpers) are
# stand-ins that record their arguments.
set -u
debian="$1/packaging/debian"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
for cmd in adduser deb-systemd-helper deb-systemd-invoke systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$cmd" "$work" >"$work/bin/$cmd"
done
# chown: records the owner asked for beside the file (the groups do not exist here).
printf '#!/bin/sh\necho "$1" >"$2.owner"\n' >"$work/bin/chown"
chmod +x "$work/bin"/*
export PATH="$work/bin:$PATH"

passed=0
failed=0
check() {  # check WHAT COMMAND...
    local what="$1"
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $what" >&2
    fi
}
value() { sed -n "s/^[[:space:]]*$1[[:space:]]*=[[:space:]]*//p" "$2" | tail -n 1; }
mode() { stat -c %a "$1"; }
# The owner the script gave the file: recorded by chown for the new file renamed into place.
owner() { cat "$(ls "$1".*.owner 2>/dev/null | head -n 1)" 2>/dev/null; }

run() {  # run ROOT PACKAGE SCRIPT ARGS...
    local root="$1" pkg="$2" script="$3"
    shift 3
    DPKG_ROOT="$root" sh -e "$debian/$pkg/$script" "$@" 2>>"$root/stderr"
}

install_order() {  # install_order NAME PACKAGE...
    local name="$1"
    shift
    local root="$work/$name"
    mkdir -p "$root"
    for pkg in "$@"; do run "$root" "$pkg" postinst configure ""; done
    local etc="$root/etc/zorvex"
    local key
    key=$(value secure_key "$etc/gateway.conf")
    check "$name: the gateway has a key" test -n "$key"
    check "$name: the host's file has the gateway's key" test "$(value secure_key "$etc/zorvex-host.conf")" = "$key"
    check "$name: the shared file has the gateway's key" test "$(value secure_key "$etc/zorvex.conf")" = "$key"
    check "$name: the shared file names the local gateway" test "$(value gateway "$etc/zorvex.conf")" = 127.0.0.1
    check "$name: every user may read the shared file" test "$(mode "$etc/zorvex.conf")" = 644
    check "$name: only the service reads the host's file" test "$(mode "$etc/zorvex-host.conf")" = 640
    check "$name: only the gateway reads its file" test "$(mode "$etc/gateway.conf")" = 640
    check "$name: a second configure changes nothing" bash -c "
        before=\$(cat '$etc'/*.conf); for p in $*; do DPKG_ROOT='$root' sh -e '$debian/'\$p/postinst configure 1.0; done
        test \"\$before\" = \"\$(cat '$etc'/*.conf)\""
}

install_order gateway-first zorvex-gateway zorvex-host
install_order host-first zorvex-host zorvex-gateway
check "host-first: the host said it waits for the key" grep -q "no gateway key yet" "$work/host-first/stderr"
check "gateway-first: no waiting said" bash -c "! grep -q 'no gateway key yet' '$work/gateway-first/stderr'"
for name in gateway-first host-first; do
    check "$name: the host's file belongs to the service's group" test "$(owner "$work/$name/etc/zorvex/zorvex-host.conf")" = root:zorvex-host
    check "$name: the shared file belongs to root" test "$(owner "$work/$name/etc/zorvex/zorvex.conf")" = root:root
done

# A key set by hand stays: the gateway fills only an empty one.
root="$work/by-hand"
mkdir -p "$root"
run "$root" zorvex-host postinst configure ""
sed -i "s|^secure_key = \$|secure_key = MINE/\\&|" "$root/etc/zorvex/zorvex-host.conf"
run "$root" zorvex-gateway postinst configure ""
check "by-hand: a key set by hand stays" test "$(value secure_key "$root/etc/zorvex/zorvex-host.conf")" = "MINE/&"
check "by-hand: the shared file still gets the key" \
    test "$(value secure_key "$root/etc/zorvex/zorvex.conf")" = "$(value secure_key "$root/etc/zorvex/gateway.conf")"

# Over 1.0: the host's settings were the shared file itself, 0640 for the service's group.
root="$work/upgrade"
mkdir -p "$root/etc/zorvex"
cat >"$root/etc/zorvex/zorvex.conf" <<END
# Written by the zorvex-host package; removed when it is purged.
gateway = gw.example:9000
secure_key = OLDKEY
allow_control = yes
END
chmod 0640 "$root/etc/zorvex/zorvex.conf"
run "$root" zorvex-host postinst configure 1.0
check "upgrade: the host keeps its settings" grep -qx "allow_control = yes" "$root/etc/zorvex/zorvex-host.conf"
check "upgrade: the host's file is 0640" test "$(mode "$root/etc/zorvex/zorvex-host.conf")" = 640
check "upgrade: the shared file is readable by all" test "$(mode "$root/etc/zorvex/zorvex.conf")" = 644
check "upgrade: the shared file keeps the gateway" test "$(value gateway "$root/etc/zorvex/zorvex.conf")" = gw.example:9000
check "upgrade: the shared file keeps the key" test "$(value secure_key "$root/etc/zorvex/zorvex.conf")" = OLDKEY
check "upgrade: the host's rules stay out of the shared file" bash -c "! grep -q allow_control '$root/etc/zorvex/zorvex.conf'"

# Purging: the shared file goes with the last of the two.
root="$work/gateway-first"
run "$root" zorvex-host postrm purge
check "purge host: its file is gone" test ! -e "$root/etc/zorvex/zorvex-host.conf"
check "purge host: the shared file stays for the gateway" test -e "$root/etc/zorvex/zorvex.conf"
run "$root" zorvex-gateway postrm purge
check "purge both: nothing is left" test ! -e "$root/etc/zorvex/zorvex.conf" -a ! -e "$root/etc/zorvex/gateway.conf"
root="$work/host-first"
run "$root" zorvex-gateway postrm purge
check "purge gateway first: the shared file stays for the host" test -e "$root/etc/zorvex/zorvex.conf"
run "$root" zorvex-host postrm purge
check "purge gateway then host: the shared file is gone" test ! -e "$root/etc/zorvex/zorvex.conf"
# A file the administrator wrote is never removed.
root="$work/own-file"
mkdir -p "$root/etc/zorvex"
echo "gateway = mine" >"$root/etc/zorvex/zorvex.conf"
run "$root" zorvex-host postinst configure ""
run "$root" zorvex-host postrm purge
check "purge: the administrator's shared file stays" grep -qx "gateway = mine" "$root/etc/zorvex/zorvex.conf"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

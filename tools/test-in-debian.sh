#!/usr/bin/env bash
# Runs the test command in a fresh system of another Debian release, made with debootstrap from the
# archive this machine uses: tools/test-in-debian.sh RELEASE [DEB], for instance trixie. A DEB (the
# package built here) is first installed there as a user of that release would install it. The
# system is made anew in build-RELEASE/ each time; its mounts live in a mount namespace of their
# own and end with it, whatever happens. Needs root. A DEB that another run is still making is
# waited for once the system is made, while the process DVR_PACKAGE_MAKER names lives.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
release=${1:?usage: $0 RELEASE [DEB]}
deb=${2:+$(realpath -m "$2")}
[ "$(id -u)" -eq 0 ] || { echo "$0: debootstrap and chroot need root" >&2; exit 1; }
command -v debootstrap >/dev/null || {
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
}

# This machine's Debian archive and its security archive, and its settings for reaching them.
uris=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
  2>/dev/null | grep -oE 'https?://[^ ]+' || true)
mirror=$(grep -E '/debian/?$' <<<"$uris" | head -n 1 || true)
security=$(grep -E '/debian-security/?$' <<<"$uris" | head -n 1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
security=${security:-http://deb.debian.org/debian-security}

root="$top/build-$release/root"
# Whatever runs in the system when this script ends, ends too; with it the namespace and every
# mount in it.
stop_system() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null || true
  done
}
trap stop_system EXIT
stop_system
rm -rf "${root:?}"
mkdir -p "$root"

host_ca=${NODE_EXTRA_CA_CERTS:-/etc/ssl/certs/ca-certificates.crt}
unshare --mount --propagation private -- bash -euo pipefail -s -- "$root" "$release" "$mirror" \
  "$security" "$top" "$host_ca" "${deb:-}" "${DVR_PACKAGE_MAKER:-}" <<'IN_NAMESPACE'
root=$1 release=$2 mirror=$3 security=$4 top=$5 host_ca=$6 deb=$7 maker=$8
echo "== a fresh Debian $release from $mirror"
start=$(date +%s)
debootstrap --variant=minbase "$release" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
  tail -n 30 "$root.debootstrap.log"
  echo "debootstrap failed"
  exit 1
}
cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror $release main
deb $mirror $release-updates main
deb $security $release-security main
SOURCES
# The machine's own settings for reaching it (a proxy, say): those of its files that no package
# installed.
for conf in /etc/apt/apt.conf.d/*; do
  if grep -q 'Acquire::' "$conf" 2>/dev/null && ! dpkg -S "$conf" >/dev/null 2>&1; then
    cp "$conf" "$root/etc/apt/apt.conf.d/"
  fi
done
cp /etc/resolv.conf /etc/hosts "$root/etc/"
# A system for one run: dpkg need not sync each file it unpacks, nor index manual pages.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/dvr-unsafe-io"
echo 'man-db man-db/auto-update boolean false' | chroot "$root" debconf-set-selections
# The host's certificate authorities, for npm: the registry may be reached through them.
if [ -f "$host_ca" ]; then
  cp "$host_ca" "$root/etc/dvr-host-ca.crt"
else
  host_ca=""
fi

# The system's root is a mount of its own, as a booted system's is: what its tests mount can then
# be kept to themselves.
mount --bind "$root" "$root"
mount --rbind /proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
in_system() {
  env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive CI="${CI:-}" \
    ${DVR_FUZZ_SECONDS:+DVR_FUZZ_SECONDS=$DVR_FUZZ_SECONDS} \
    ${host_ca:+NODE_EXTRA_CA_CERTS=/etc/dvr-host-ca.crt npm_config_cafile=/etc/dvr-host-ca.crt} \
    chroot "$root" "$@"
}
echo "-- made in $(($(date +%s) - start)) s"

if [ -n "$deb" ]; then
  echo "== the package built on this machine, installed in Debian $release"
  if [ ! -e "$deb" ] && [ -n "$maker" ]; then
    echo "-- waiting for $deb"
    while [ ! -e "$deb" ] && kill -0 "$maker" 2>/dev/null; do
      sleep 1
    done
  fi
  [ -e "$deb" ] || { echo "package: no $deb"; exit 1; }
  cp "$deb" "$root/tmp/"
  in_system apt-get update -qq
  in_system apt-get install -y -qq --no-install-recommends "/tmp/$(basename "$deb")" >/dev/null
  narrow=$(in_system dpkg -S LiberationSansNarrow-Regular.ttf 2>/dev/null | head -n 1 || true)
  [ -n "$narrow" ] || { echo "package: no Liberation Sans Narrow came with it"; exit 1; }
  echo "package: installed, with ${narrow%%:*}"
  in_system apt-get remove -y -qq dvrsetup >/dev/null
fi

# The sources as they are here, committed or not, with their history for the formatting check.
mkdir -p "$root/src/dvrsetup"
(cd "$top" && { git ls-files -z --cached --others --exclude-standard; printf '.git\0'; } |
  tar --null -T - -c) | tar -C "$root/src/dvrsetup" -x
echo "== the test command in Debian $release"
start=$(date +%s)
# What the tests need comes first, ahead of whatever else runs on the machine: dpkg unpacks one
# package at a time, and syncs its records after each, which waits behind every other write on a
# busy machine. A system for one run needs no sync: eatmydata turns them off.
in_system apt-get update -qq
in_system apt-get install -y -qq --no-install-recommends eatmydata >/dev/null
in_system nice -n -10 eatmydata bash /src/dvrsetup/tools/setup.sh test
in_system bash /src/dvrsetup/tools/test.sh
echo "== the test command passed in Debian $release in $(($(date +%s) - start)) s"
IN_NAMESPACE

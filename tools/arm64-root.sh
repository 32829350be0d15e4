#!/usr/bin/env bash
# Makes ready the arm64 Debian root in which Debian's own arm64 Wine runs the ARM64 modules as
# Windows ARM64 code, emulated by qemu-user: registers the kernel's entry for aarch64 programs
# when it is missing, and makes the root when it is missing or fails its check. The root lives
# outside every clone (VELLOWAY_ARM64_ROOT, by default /var/cache/velloway/arm64-root, about
# 0.6 GB) so that every later run on the machine reuses it; clones that run at the same time
# take turns through a lock beside it. As root, on Debian 12, from the Debian archive only.
#   arm64-root.sh           make ready (quick when the root is sound)
#   arm64-root.sh --check   only say whether it is ready (exit 0) or not (exit 1, and why)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root_dir="${VELLOWAY_ARM64_ROOT:-/var/cache/velloway/arm64-root}"
lock="$root_dir.lock"
# What the root holds; a root made by another recipe is made anew. The X libraries are those
# Wine's X11 driver loads for windows (recommended, not required, by the wine packages).
recipe="bookworm minbase; wine wine64 libx11-6 libxext6 libxrender1 libxrandr2 libxi6 libxcursor1
libxinerama1 libxcomposite1 libxfixes3 libfreetype6 libfontconfig1 fonts-dejavu-core"
stamp_name=velloway-root.stamp
binfmt=/proc/sys/fs/binfmt_misc
interpreter=/usr/bin/qemu-aarch64-static
say() { echo "arm64-root: $*" >&2; }

# The kernel runs aarch64 programs through qemu-user only by this entry: Wine starts wineserver
# and its services as programs of their own, which qemu-user alone cannot follow. Flag F opens
# the interpreter once, at registration, so it need not be inside the root. Only this one entry
# is ever added; no other is read or changed.
ensure_binfmt() {
  if ! mountpoint -q "$binfmt"; then
    mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || {
      say "this machine cannot run aarch64 programs: $binfmt is not mounted and cannot be" \
        "(a container without binfmt_misc?); the ARM64 Wine tests need it"
      return 1
    }
  fi
  [ -x "$interpreter" ] || { say "$interpreter is missing (package qemu-user-static)"; return 1; }
  if [ ! -e "$binfmt/qemu-aarch64" ]; then
    printf '%s' ':qemu-aarch64:M::\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$interpreter"':F' \
      >"$binfmt/register" 2>/dev/null || [ -e "$binfmt/qemu-aarch64" ] || {
      say "could not register the aarch64 entry in $binfmt"
      return 1
    }
  fi
  grep -qx enabled "$binfmt/qemu-aarch64" || {
    say "the entry $binfmt/qemu-aarch64 exists but is disabled; enable it (echo 1 > $binfmt/qemu-aarch64)"
    return 1
  }
}

# An entry registered by someone else without flag F looks for its interpreter inside the root.
interpreter_for_root() {
  local dir=$1 entry="$binfmt/qemu-aarch64" path
  grep -q '^flags:.*F' "$entry" && return 0
  path=$(sed -n 's/^interpreter //p' "$entry")
  mkdir -p "$dir$(dirname "$path")"
  # Never through a link of the root's: an absolute one would lead out of it, onto this machine.
  rm -f "$dir$path"
  cp "$(readlink -f "$path")" "$dir$path"
}

# Sound when made by this recipe, every file the packages installed is there with its recorded
# checksum (read natively, about a second), and an aarch64 program starts inside it.
check_root() {
  local dir=$1
  [ "$(cat "$dir/$stamp_name" 2>/dev/null)" = "$recipe" ] || { say "$dir: not made, or by another recipe"; return 1; }
  [ -x "$dir/usr/bin/wine" ] || { say "$dir: no wine"; return 1; }
  (cd "$dir" && cat var/lib/dpkg/info/*.md5sums | md5sum --check --quiet --status) \
    || { say "$dir: files of its packages are missing or changed"; return 1; }
  interpreter_for_root "$dir"
  chroot "$dir" /bin/true || { say "$dir: an aarch64 program does not start in it"; return 1; }
}

# The archive apt already uses (VELLOWAY_DEBIAN_MIRROR names another), so that a machine behind
# its own mirror needs nothing else.
debian_mirror() {
  if [ -n "${VELLOWAY_DEBIAN_MIRROR:-}" ]; then
    echo "$VELLOWAY_DEBIAN_MIRROR"
  else
    python3 "$here/debian_archive.py" uri bookworm ||
      { say "the root is made from the Debian archive apt uses (or VELLOWAY_DEBIAN_MIRROR)"; return 1; }
  fi
}

# Made beside the final place and renamed into it once complete and checked: an interrupted
# making leaves no half root behind that a later run could take for a whole one.
make_root() {
  local new="$root_dir.new" mirror packages
  mirror=$(debian_mirror) || return 1
  read -r -a packages <<<"$(echo "${recipe#*;}" | tr '\n' ' ')"
  rm -rf --one-file-system "$new"
  say "making $root_dir from $mirror (once per machine: about 6 minutes, 0.6 GB)"
  debootstrap --arch=arm64 --foreign --variant=minbase bookworm "$new" "$mirror" >"$new.log" 2>&1 \
    || { tail -20 "$new.log" >&2; return 1; }
  interpreter_for_root "$new"
  # Private mounts: nothing of the making is visible outside, nothing stays mounted.
  run_in() {
    unshare --mount --propagation private bash -c 'r=$1; shift; mount -t proc proc "$r/proc"; mount --rbind /dev "$r/dev"
      exec chroot "$r" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"' \
      run_in "$new" "$@" >>"$new.log" 2>&1 || { tail -20 "$new.log" >&2; return 1; }
  }
  run_in /debootstrap/debootstrap --second-stage
  rm -f "$new/etc/hosts" "$new/etc/resolv.conf"
  cp /etc/hosts /etc/resolv.conf "$new/etc/"
  run_in apt-get update
  run_in apt-get install -y --no-install-recommends "${packages[@]}"
  run_in apt-get clean
  printf '%s' "$recipe" >"$new/$stamp_name"
  check_root "$new"
  if [ -e "$root_dir" ]; then
    rm -rf --one-file-system "$root_dir"
  fi
  mv "$new" "$root_dir"
  mv "$new.log" "$root_dir.log"
  say "ready: $root_dir"
}

[ "$(id -u)" = 0 ] || { say "needs root (debootstrap, chroot, binfmt_misc)"; exit 1; }
ensure_binfmt
mkdir -p "$(dirname "$root_dir")"
exec 9>"$lock"
if [ "${1:-}" = "--check" ]; then
  flock -s 9
  check_root "$root_dir"
  exit
fi
flock -x 9
check_root "$root_dir" && exit 0
[ -e "$root_dir" ] && say "$root_dir is damaged or out of date; making it anew"
command -v debootstrap >/dev/null || { say "debootstrap is missing (tools/setup.sh installs it)"; exit 1; }
make_root

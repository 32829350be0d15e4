#!/usr/bin/env bash
# Builds the release archive dist/velloway-filters.zip: x86/, x64/ and arm64/ with the four plug-ins
# each, the user's README and before/after pictures made by the main job. The archive is
# reproducible: fixed file times and order, no extra attributes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/setup.sh"
bash "$root/tools/main-job.sh" >/dev/null

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
pack="$stage/velloway-filters"
mkdir -p "$pack/x86" "$pack/x64" "$pack/arm64" "$pack/pictures"
for arch in x86 x64 arm64; do
  build="$root/build-release-$arch"
  mkdir -p "$build"
  VELLOWAY_ARCH=$arch bash "$root/tools/build.sh" "$build" -DVELLOWAY_TESTS=OFF >"$build/build.log" 2>&1 \
    || { tail -40 "$build/build.log"; exit 1; }
  while read -r m; do cp "$build/plugins/$m.8bf" "$pack/$arch/"; done <"$build/plugins/modules.txt"
done
# The version as every module states it (resources/identity.h); Windows line ends.
version=$(sed -n 's/^#define VELLOWAY_VERSION "\(.*\)"$/\1/p' "$root/resources/identity.h")
[ -n "$version" ] || { echo "make-release: no VELLOWAY_VERSION in resources/identity.h" >&2; exit 1; }
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/release/README.txt.in" >"$pack/README.txt"
# Each deliverable's result, as the build lists them, and the veils' and the protected runs.
source "$root/tools/deliverables.sh"
shown=("$root"/out/photo-pair.png "$root"/out/photo-pair-alpha.png)
while read -r m; do shown+=("$root/out/photo-pair-$m.png"); done <"$root/build-release-x64/plugins/modules.txt"
for m in $(deliverables transparency); do
  shown+=("$root/out/photo-pair-alpha-$m.png" "$root/out/photo-pair-$m-zoom.png" "$root/out/photo-pair-alpha-$m-zoom.png")
done
for m in $(deliverables colour); do shown+=("$root/out/photo-pair-alpha-$m-protected.png"); done
for f in "${shown[@]}"; do
  cp "$f" "$pack/pictures/"
done
mkdir -p "$root/dist"
archive="$root/dist/velloway-filters.zip"
rm -f "$archive"
find "$pack" -exec touch -h -d '2026-01-01 00:00:00 UTC' {} +
(cd "$stage" && find velloway-filters | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$archive")
echo "release: $archive"
unzip -l "$archive"

#!/usr/bin/env bash
# The main job: installs what is missing, builds the four filters and velloway-host, makes the
# sample pictures and runs every filter on them (and on any pictures given), all results in
# out/. Run as root on a fresh Debian 12; quick when everything is built already.
# Usage: tools/main-job.sh [PICTURE...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-main"
out="$root/out"
# A photograph from a Debian package (lomiri-wallpapers-16.04, installed by setup.sh;
# "Picture 1A" by Trevor "Freespace", CC BY 4.0).
photo=/usr/share/backgrounds/Picture_1A_by_freespace.jpg

pictures=()
for p in "$@"; do
  [ -f "$p" ] || { echo "main-job: $p: no such file" >&2; exit 2; }
  pictures+=("$(realpath "$p")")
done

bash "$root/tools/setup.sh"

echo "== building into $build"
mkdir -p "$build"
bash "$root/tools/build.sh" "$build" -DVELLOWAY_TESTS=OFF >"$build/build.log" 2>&1 \
  || { tail -50 "$build/build.log"; exit 1; }
# The deliverables, as the build lists them; those that edit transparency and those that decline it.
mapfile -t filters <"$build/plugins/modules.txt"
source "$root/tools/deliverables.sh"
mapfile -t veils < <(deliverables transparency)
mapfile -t colour_filters < <(deliverables colour)

export VELLOWAY_WINEPREFIX="$build/wineprefix" VELLOWAY_WINEARCH=win32
host() { bash "$root/tools/wine-run.sh" "$build/bin/velloway-host.exe" "$@"; }
plugin() { echo "$build/plugins/$1.8bf"; }

mkdir -p "$out"
echo "== samples: a photograph made into a red-cyan stereo pair, with and without transparency"
/usr/bin/python3 "$root/tools/samples/make_photo_pair.py" "$photo" "$out"
opaque="$out/photo-pair.png"
alpha="$out/photo-pair-alpha.png"

failures=0
# Runs one filter; a failure is counted and the job goes on with the next.
apply() {
  local name="$1" in="$2" result="$3"
  shift 3
  host run "$(plugin "$name")" "$in" "$result" "$@" || failures=$((failures + 1))
}

echo "== the opaque sample through all four"
for f in "${filters[@]}"; do
  apply "$f" "$opaque" "$out/photo-pair-$f.png"
done

echo "== the sample with transparency"
for f in "${veils[@]}"; do
  apply "$f" "$alpha" "$out/photo-pair-alpha-$f.png"
done
for f in "${colour_filters[@]}"; do
  # Each declines a layer whose transparency they would edit; show it, then protect it.
  if host run "$(plugin "$f")" "$alpha" "$out/photo-pair-alpha-$f.png" 2>"$build/refusal.txt"; then
    echo "main-job: $f did not decline editable transparency" >&2
    failures=$((failures + 1))
  else
    grep '^velloway-host:' "$build/refusal.txt" | sed 's/^/   (as expected) /'
  fi
  apply "$f" "$alpha" "$out/photo-pair-alpha-$f-protected.png" --protect-transparency
done

echo "== the veils up close: single pixels, transparency over a checkerboard"
# A patch across the oval's soft edge, where cleared, kept and half-transparent pixels meet.
zoomed=()
for f in "${veils[@]}"; do zoomed+=("$out/photo-pair-$f.png" "$out/photo-pair-alpha-$f.png"); done
/usr/bin/python3 "$root/tools/samples/zoom_crops.py" 70,300,64,40 10 "${zoomed[@]}"

[ ${#pictures[@]} -gt 0 ] && echo "== your pictures"
used=" photo-pair photo-pair-alpha "
for p in "${pictures[@]}"; do
  # Results are named after the picture; a name met before gets a number.
  base="$(basename "${p%.*}")"
  stem="$base"
  n=1
  while [[ "$used" == *" $stem "* ]]; do
    n=$((n + 1))
    stem="$base-$n"
  done
  used+="$stem "
  for f in "${filters[@]}"; do
    status=0
    host run "$(plugin "$f")" "$p" "$out/$stem-$f.png" 2>"$build/refusal.txt" || status=$?
    if [ "$status" -eq 3 ]; then
      # Declined as it stands (transparency the filter will not edit): keep it out of its hands.
      grep '^velloway-host:' "$build/refusal.txt" | sed 's/^/   /'
      apply "$f" "$p" "$out/$stem-$f-protected.png" --protect-transparency
    elif [ "$status" -ne 0 ]; then
      cat "$build/refusal.txt" >&2
      failures=$((failures + 1))
    fi
  done
done

echo "== results in $out"
if [ "$failures" -ne 0 ]; then
  echo "main-job: $failures run(s) failed" >&2
  exit 1
fi

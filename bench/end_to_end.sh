#!/usr/bin/env bash
# End to end, side by side: each filter through velloway-host (read PNG, filter, write PNG) and
# the same result made by libvips from the command line, on one large RGB photograph. Prints
# wall seconds and output sizes for both, and their ratios.
# Usage: bench/end_to_end.sh [BUILD_DIR (an x64 build, made when missing)] [SIDE (8000)]
# VELLOWAY_BENCH_PHOTO names the photograph to scale up (default: a Debian wallpaper when
# installed, else a generated picture).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-x64}")"
side="${2:-8000}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  VELLOWAY_ARCH=x64 bash "$root/tools/build.sh" "$build" >/dev/null
fi
source "$root/tools/deliverables.sh"
mapfile -t filters < <(deliverables)
cmake --build "$build" -j8 --target velloway-host "${filters[@]}" >/dev/null
export VELLOWAY_WINEPREFIX="$build/wineprefix"
if grep -q 'x86_64-w64-mingw32' "$build/CMakeCache.txt"; then export VELLOWAY_WINEARCH=win64; fi
bash "$root/tools/wine-run.sh" --prepare

work="$build/bench-end-to-end"
mkdir -p "$work"
cd "$work"
photo="${VELLOWAY_BENCH_PHOTO:-/usr/share/backgrounds/Dragonfly_by_Bolly.jpg}"
input="photo-$side.png"
if [ ! -f "$input" ]; then
  if [ -f "$photo" ]; then
    w=$(vipsheader -f width "$photo"); h=$(vipsheader -f height "$photo")
    vips resize "$photo" scaled.v "$(echo "$side / $w" | bc -l)" --vscale "$(echo "$side / $h" | bc -l)"
  else
    # No photograph: smooth colour fields with grain, which compress like one.
    vips gaussnoise grain.v "$side" "$side" --sigma 6 --mean 0
    vips xyz xy.v "$side" "$side"
    vips bandjoin "xy.v grain.v" f.v
    vips recomb f.v scaled.v <(printf '3 3\n0.02 0.01 1\n0.01 0.02 1\n0.015 0.015 1\n')
  fi
  vips cast scaled.v scaled8.v uchar
  vips pngsave scaled8.v "$input"
  rm -f scaled.v scaled8.v grain.v xy.v f.v
fi

seconds() {  # wall seconds of a command
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
ours() {
  bash "$root/tools/wine-run.sh" "$build/bin/velloway-host.exe" run "$build/plugins/$1.8bf" "$input" "ours-$1.png"
}

# libvips doing the same work, each as its command line does it (intermediates in vips's own
# format, which costs no compression).
printf '3 3\n0 0.5 0.5\n1 0 0\n1 0 0\n' >swap.mat
printf '3 1\n0.30078125 0.5859375 0.109375\n' >luma.mat
printf '2 1\n1 1\n' >sum.mat
vips_Swapeye() {
  vips recomb "$input" t1.v swap.mat && vips round t1.v t2.v floor && vips cast t2.v "vips-Swapeye.png" uchar
}
vips_Lumafold() {
  vips recomb "$input" y.v luma.mat && vips round y.v yf.v floor &&
    vips relational_const yf.v low.v less 128 && vips linear yf.v up.v 2 0 &&
    vips linear yf.v down.v -- -2 510 && vips ifthenelse low.v up.v down.v fold.v &&
    vips subtract fold.v up.v shift.v && vips linear "$input" twice.v 2 0 &&
    vips add twice.v shift.v sum.v && vips cast sum.v "vips-Lumafold.png" uchar
}
veil_mask() {  # 1 where the veil paints: odd rows, or odd x + y
  vips xyz xy.v "$side" "$side"
  if [ "$1" = Rowveil ]; then vips extract_band xy.v s.v 1; else vips recomb xy.v s.v sum.mat; fi
  vips remainder_const s.v r.v 2 && vips cast r.v mask.v uchar
}
vips_Checkerveil() {
  veil_mask Checkerveil && vips linear "$input" white.v "0 0 0" "255 255 255" --uchar &&
    vips ifthenelse mask.v white.v "$input" "vips-Checkerveil.png"
}
vips_Rowveil() {
  veil_mask Rowveil && vips linear "$input" white.v "0 0 0" "255 255 255" --uchar &&
    vips ifthenelse mask.v white.v "$input" "vips-Rowveil.png"
}

echo "End to end on ${side}x${side} RGB ($(basename "$photo"), $(stat -c %s "$input") bytes), wall seconds; $(nproc) cores"
printf '%-12s %9s %9s %7s   %13s %13s %6s  %s\n' filter velloway libvips ratio "velloway B" "libvips B" ratio "same pixels"
for f in "${filters[@]}"; do
  declare -F "vips_$f" >/dev/null || { echo "$f: no libvips equivalent here"; continue; }
  ours "$f" >/dev/null 2>&1  # warm the prefix and the file cache
  t_ours=$(seconds ours "$f")
  t_vips=$(seconds "vips_$f")
  s_ours=$(stat -c %s "ours-$f.png"); s_vips=$(stat -c %s "vips-$f.png")
  same=$(vips subtract "ours-$f.png" "vips-$f.png" d.v && vips abs d.v a.v && vips max a.v || echo "?")
  printf '%-12s %9.2f %9.2f %7.2f   %13d %13d %6.3f  %s\n' "$f" "$t_ours" "$t_vips" \
    "$(echo "$t_ours / $t_vips" | bc -l)" "$s_ours" "$s_vips" "$(echo "$s_ours / $s_vips" | bc -l)" \
    "$(echo "$same" | awk '$1 == 0 { print "yes"; next } { print "no (largest difference " $1 ")" }')"
  rm -f ./*.v
done

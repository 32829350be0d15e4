#!/usr/bin/env bash
# End to end, side by side, in one run: velloway-host against a one-process libvips program
# doing the same formulas (bench/vips_filters.c), the vips command line a user would type, and
# ImageMagick. Two workloads:
#   single: each of the four filters on one large RGB picture (PNG in, PNG out);
#   batch:  Swapeye on every packaged JPEG photograph (at least 40), PNG out and JPEG out; ours is
#           one run over all of them, the others loop over the files.
# Each round runs every contender once, in turn, so that a drift of the machine reaches all of
# them; the ratios (their seconds over ours: above 1, we are faster) are taken round by round and
# printed as median [min-max]. Also the output bytes, the peak resident memory of the largest
# process, and whether the pixels equal ours (PNG outputs).
# Usage: bench/end_to_end.sh [BUILD_DIR (an x64 build, made when missing)] [SIDE (8000)]
# ROUNDS (3) sets the rounds; VELLOWAY_BENCH_PHOTO the photograph scaled up for the single
# picture; VELLOWAY_BENCH_WORKLOADS "single batch" (both) chooses; VELLOWAY_BENCH_SKIP names
# contenders left out (e.g. "cli": its intermediates need about 4 GB of disk on the large picture).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-x64}")"
side="${2:-8000}"
rounds="${ROUNDS:-3}"
workloads="${VELLOWAY_BENCH_WORKLOADS:-single batch}"
bash "$root/tools/setup.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  VELLOWAY_ARCH=x64 bash "$root/tools/build.sh" "$build" >/dev/null
fi
source "$root/tools/deliverables.sh"
mapfile -t filters < <(deliverables)
cmake --build "$build" -j"$(nproc)" --target velloway-host "${filters[@]}" >/dev/null
export VELLOWAY_WINEPREFIX="$build/wineprefix"
if grep -q 'x86_64-w64-mingw32' "$build/CMakeCache.txt"; then export VELLOWAY_WINEARCH=win64; fi
bash "$root/tools/wine-run.sh" --prepare

work="$build/bench-end-to-end"
mkdir -p "$work"
cd "$work"
# shellcheck disable=SC2046
gcc -O2 -Wall -Wextra -Werror -o vips_filters "$root/bench/vips_filters.c" $(pkg-config --cflags --libs vips)

photo="${VELLOWAY_BENCH_PHOTO:-/usr/share/backgrounds/Dragonfly_by_Bolly.jpg}"
input="photo-$side.png"
if [ ! -f "$input" ]; then
  w=$(vipsheader -f width "$photo"); h=$(vipsheader -f height "$photo")
  vips resize "$photo" scaled.v "$(echo "$side / $w" | bc -l)" --vscale "$(echo "$side / $h" | bc -l)"
  vips cast scaled.v scaled8.v uchar
  vips pngsave scaled8.v "$input"
  rm -f scaled.v scaled8.v
fi

# ---- the contenders: each NAME_FILTER IN OUT ---------------------------------------------------
host=(bash "$root/tools/wine-run.sh" "$build/bin/velloway-host.exe")
ours() { "${host[@]}" run "$build/plugins/$1.8bf" "$2" "$3"; }
program() { ./vips_filters "$1" "$2" "$3"; }
printf '3 3\n0 0.5 0.5\n1 0 0\n1 0 0\n' >swap.mat
printf '3 1\n0.30078125 0.5859375 0.109375\n' >luma.mat
printf '2 1\n1 1\n' >sum.mat
# The vips command line: one command a step, intermediates in vips's own uncompressed format.
cli() {
  local f="$1" in="$2" out="$3" w h
  case "$f" in
    Swapeye) vips recomb "$in" t1.v swap.mat && vips round t1.v t2.v floor && vips cast t2.v "$out" uchar ;;
    Lumafold)
      vips recomb "$in" y.v luma.mat && vips round y.v yf.v floor &&
        vips relational_const yf.v low.v less 128 && vips linear yf.v up.v 2 0 &&
        vips linear yf.v down.v -- -2 510 && vips ifthenelse low.v up.v down.v fold.v &&
        vips subtract fold.v up.v shift.v && vips linear "$in" twice.v 2 0 &&
        vips add twice.v shift.v sum.v && vips cast sum.v "$out" uchar ;;
    *)
      w=$(vipsheader -f width "$in"); h=$(vipsheader -f height "$in")
      vips xyz xy.v "$w" "$h"
      if [ "$f" = Rowveil ]; then vips extract_band xy.v s.v 1; else vips recomb xy.v s.v sum.mat; fi
      vips remainder_const s.v r.v 2 && vips cast r.v mask.v uchar &&
        vips linear "$in" white.v "0 0 0" "255 255 255" --uchar && vips ifthenelse mask.v white.v "$in" "$out" ;;
  esac
  rm -f ./*.v
}
# ImageMagick with room for a large picture (Debian's policy holds it to 256 MiB of memory and
# 1 GiB of disk), under a policy of the benchmark's own.
mkdir -p magick-policy
cat >magick-policy/policy.xml <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="area" value="1GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH="$work/magick-policy"
# ImageMagick: the veils as a tiled white pattern composited with Lighten; Swapeye from the
# channels (the mean of green and blue: its 16-bit quantum, written as 8 bits, is already the
# mean rounded down, for every pair of values); Lumafold in
# -fx, its only way to the formula, which takes minutes on a large picture: run there only with
# VELLOWAY_BENCH_SLOW=1.
printf 'P2\n1 2\n255\n0\n255\n' >rows.pgm
printf 'P2\n2 2\n255\n0 255\n255 0\n' >checks.pgm
magick() {
  local f="$1" in="$2" out="$3" size jpeg=()
  # JPEG as ours and the libvips program write it; PNG at ImageMagick's own settings.
  [[ "$out" == *.jpg ]] && jpeg=(-quality 92 -sampling-factor 1x1)
  case "$f" in
    Swapeye)
      convert "$in" -separate \( -clone 1,2 -evaluate-sequence mean \) -delete 1,2 \
        \( -clone 0 \) -swap 0,1 -combine "${jpeg[@]}" "$out" ;;
    Lumafold)
      convert "$in" -fx 'Y=floor((77*u.r+150*u.g+28*u.b)*255/256+0.000001); F=Y<128?2*Y:510-2*Y; (F+2*(u*255-Y))/255' \
        "${jpeg[@]}" "$out" ;;
    *)
      size=$(identify -format '%wx%h' "$in")
      convert "$in" \( -size "$size" "tile:$([ "$f" = Rowveil ] && echo rows || echo checks).pgm" \) \
        -compose Lighten -composite "${jpeg[@]}" "$out" ;;
  esac
}

# ---- measuring ---------------------------------------------------------------------------------
# Runs a command in a process group of its own; sets $secs (wall) and $peak (MiB, the largest
# VmHWM of any process in the group: Wine runs the program in a process of its own). Its output
# goes to run.log.
measure() {
  local start group status=0 p hwm max=0
  start=$(date +%s.%N)
  set -m
  ("$@") >>run.log 2>&1 &
  group=$!
  set +m
  while kill -0 "$group" 2>/dev/null; do
    for p in $(pgrep -g "$group"); do
      hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$p/status" 2>/dev/null || true)
      [ -n "$hwm" ] && [ "$hwm" -gt "$max" ] && max=$hwm
    done
    sleep 0.05
  done
  wait "$group" || status=$?
  secs=$(echo "$(date +%s.%N) - $start" | bc -l)
  peak=$((max / 1024))
  return $status
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }
samepixels() {  # "yes" when two pictures hold the same pixels
  [ -f "$1" ] && [ -f "$2" ] || { echo "-"; return; }
  local d
  d=$(vips subtract "$1" "$2" d.v && vips abs d.v a.v && vips max a.v || echo "?")
  rm -f d.v a.v
  echo "$d" | awk '$1 == 0 { print "yes"; next } { print "no (" $1 ")" }'
}

# One table: $1 the title, then each contender's figures from the arrays.
declare -A seconds peaks bytes same
report() {
  local title="$1" key
  shift
  echo
  echo "$title"
  printf '  %-24s %9s %19s %9s %12s  %s\n' contender "seconds" "ratio to ours" "peak MiB" "output B" "same pixels"
  for key in "$@"; do
    local med ratio="-" r
    if [ -z "${seconds[$key]:-}" ]; then
      printf '  %-24s %9s\n' "$key" "not run"
      continue
    fi
    med=$(tr ' ' '\n' <<<"${seconds[$key]}" | grep . | median)
    if [ "${key#*/}" != ours ]; then
      r=$(paste -d' ' <(tr ' ' '\n' <<<"${seconds[$key]}" | grep .) \
        <(tr ' ' '\n' <<<"${seconds[${key%/*}/ours]}" | grep .) | awk '{ print $1 / $2 }')
      ratio="$(median <<<"$r" | xargs printf '%.2f') [$(spread <<<"$r")]"
    fi
    printf '  %-24s %9.2f %19s %9s %12s  %s\n' "$key" "$med" "$ratio" \
      "$(tr ' ' '\n' <<<"${peaks[$key]}" | grep . | median)" "${bytes[$key]:--}" "${same[$key]:--}"
  done
}

run_one() {  # KEY COMMAND...: one timed run, its figures added to KEY
  local key="$1"
  shift
  if measure "$@"; then
    seconds[$key]+=" $secs"
    peaks[$key]+=" $peak"
  else
    seconds[$key]+=" nan"
    peaks[$key]+=" $peak"
    echo "  (${key} failed; see $work/run.log)" >&2
  fi
}

echo "End to end, $(nproc) cores, $rounds round(s); $(vips --version), $(convert -version | head -n 1 | cut -d' ' -f2-3)"
contenders=()
for c in ours program cli magick; do
  [[ " ${VELLOWAY_BENCH_SKIP:-} " == *" $c "* ]] || contenders+=("$c")
done

if [[ " $workloads " == *" single "* ]]; then
  ours Swapeye "$input" warm.png >/dev/null 2>&1  # the prefix and the file cache
  for f in "${filters[@]}"; do
    for ((r = 1; r <= rounds; r++)); do
      for c in "${contenders[@]}"; do
        if [ "$f/$c" = Lumafold/magick ] && [ "${VELLOWAY_BENCH_SLOW:-0}" != 1 ]; then continue; fi
        run_one "$f/$c" "$c" "$f" "$input" "$c-$f.png"
      done
    done
    for c in "${contenders[@]}"; do
      [ -f "$c-$f.png" ] && bytes[$f/$c]=$(stat -c %s "$c-$f.png")
      [ "$c" = ours ] || same[$f/$c]=$(samepixels "ours-$f.png" "$c-$f.png")
    done
  done
  keys=()
  for f in "${filters[@]}"; do for c in "${contenders[@]}"; do keys+=("$f/$c"); done; done
  report "single ${side}x${side} RGB picture ($(basename "$photo") scaled, $(stat -c %s "$input") bytes of PNG), PNG out" "${keys[@]}"
fi

if [[ " $workloads " == *" batch "* ]]; then
  mapfile -t photos < <(find /usr/share/backgrounds /usr/share/wallpapers -iname '*.jpg' 2>/dev/null | sort)
  if [ "${#photos[@]}" -lt 40 ]; then
    echo "only ${#photos[@]} packaged JPEG photographs found; the batch wants 40 (tools/setup.sh installs them)" >&2
    exit 1
  fi
  pixels=$(for p in "${photos[@]}"; do vipsheader -f width "$p"; vipsheader -f height "$p"; done | paste - - |
    awk '{ s += $1 * $2 } END { printf "%.0f", s / 1e6 }')
  batch_ours() { "${host[@]}" run "$build/plugins/Swapeye.8bf" "${photos[@]}" --out-dir "$1" --format "$2"; }
  loop() {  # TOOL DIR EXT
    local p name
    for p in "${photos[@]}"; do
      name=$(basename "${p%.*}")
      "$1" Swapeye "$p" "$2/$name.$3" || return 1
    done
  }
  batch_program() { loop program "$1" "$2"; }
  batch_magick() { loop magick "$1" "$2"; }
  keys=()
  for ext in png jpg; do
    for ((r = 1; r <= rounds; r++)); do
      for c in ours program magick; do
        rm -rf "batch-$c-$ext" && mkdir "batch-$c-$ext"
        run_one "$ext/$c" "batch_$c" "batch-$c-$ext" "$ext"
      done
    done
    for c in ours program magick; do
      keys+=("$ext/$c")
      bytes[$ext/$c]=$(du -cb "batch-$c-$ext"/* | tail -n 1 | cut -f1)
      if [ "$ext" = png ] && [ "$c" != ours ]; then
        differ=0
        for p in batch-ours-png/*.png; do
          [ "$(samepixels "$p" "batch-$c-png/$(basename "$p")")" = yes ] || differ=$((differ + 1))
        done
        same[$ext/$c]=$([ "$differ" = 0 ] && echo yes || echo "no ($differ pictures differ)")
      fi
    done
  done
  report "batch: Swapeye on ${#photos[@]} packaged JPEG photographs (${pixels} megapixels), PNG out then JPEG out" "${keys[@]}"
fi

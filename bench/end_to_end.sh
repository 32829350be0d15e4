#!/usr/bin/env bash
# End to end, side by side, in one run: velloway-host against a one-process libvips program
# doing the same formulas (bench/vips_filters.c) at libvips's default PNG settings ("program")
# and with every row filtered the best way, for files of comparable size ("program-all"), the
# vips command line a user would type, and ImageMagick. Three workloads:
#   single: each of the four filters on one large RGB picture (PNG in, PNG out);
#   sizes:  Swapeye on the same photograph at every side of SIDES, ours warm (Wine's server
#           lingering from the call before) and cold ("ours-cold": no server running);
#   batch:  Swapeye on every packaged JPEG photograph (at least 40), PNG out and JPEG out; ours is
#           one run over all of them, the others loop over the files, one at a time or
#           `parallel -jN` over as many processors as the run may use ("parallel", "parallel-all").
# Each round runs every contender once, in turn, so that a drift of the machine reaches all of
# them; the ratios (their seconds over ours: above 1, we are faster) are taken round by round and
# printed as median [min-max]. Also the CPU seconds of the run's own processes, the summed
# proportional memory (PSS) at its peak over every process of the run, Wine's server and
# services included, the output bytes, and whether the pixels equal ours (PNG outputs). Last,
# the goals of the speed work, each with the figures that decide it.
# Usage: bench/end_to_end.sh [BUILD_DIR (an x64 build, made when missing)] [SIDE (8000)]
# ROUNDS (3) sets the rounds; SIDES ("1000 2000 4000 8000 16000") the sizes; VELLOWAY_BENCH_PHOTO
# the photograph scaled for the single pictures; VELLOWAY_BENCH_ONE_EACH=0 leaves out the
# batch's photographs run one at a time (for its memory goal); VELLOWAY_BENCH_WORKLOADS "single sizes batch"
# (all) chooses; VELLOWAY_BENCH_SKIP names contenders left out (e.g. "cli": its intermediates
# need about 4 GB of disk on the large picture). To hold the run to N processors:
# taskset -c 0-5 bash bench/end_to_end.sh (parallel then runs 6 jobs).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build-x64}")"
side="${2:-8000}"
rounds="${ROUNDS:-3}"
sides="${SIDES:-1000 2000 4000 8000 16000}"
workloads="${VELLOWAY_BENCH_WORKLOADS:-single sizes batch}"
jobs=$(nproc)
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
scaled() {  # SIDE: the photograph scaled to SIDE x SIDE as PNG, made once; prints its name
  local name="photo-$1.png" w h
  if [ ! -f "$name" ]; then
    w=$(vipsheader -f width "$photo"); h=$(vipsheader -f height "$photo")
    vips resize "$photo" scaled.v "$(echo "$1 / $w" | bc -l)" --vscale "$(echo "$1 / $h" | bc -l)"
    vips cast scaled.v scaled8.v uchar
    vips pngsave scaled8.v "$name"
    rm -f scaled.v scaled8.v
  fi
  echo "$name"
}
input=$(scaled "$side")

# ---- the contenders: each NAME_FILTER IN OUT ---------------------------------------------------
host=(bash "$root/tools/wine-run.sh" "$build/bin/velloway-host.exe")
ours() { "${host[@]}" run "$build/plugins/$1.8bf" "$2" "$3"; }
program() { ./vips_filters "$1" "$2" "$3"; }
program-all() { if [[ "$3" == *.png ]]; then ./vips_filters "$1" "$2" "$3[filter=all]"; else program "$@"; fi; }
# Wine's server and services of this prefix: they serve our runs from outside the process group.
wine_processes() {
  local p
  for p in $(pgrep -f 'wineserver|\.exe' || true); do
    tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qxF "WINEPREFIX=$VELLOWAY_WINEPREFIX" && echo "$p"
  done
}
# A cold call finds no server: it is ended before the call, outside the timing.
end_server() { WINEPREFIX="$VELLOWAY_WINEPREFIX" wineserver -k 2>/dev/null || true; WINEPREFIX="$VELLOWAY_WINEPREFIX" wineserver -w 2>/dev/null || true; }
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
# Runs a command in a process group of its own; sets $secs (wall), $cpu and $peak. $cpu: user +
# system seconds, the larger of what the command's waited-for processes took and what every
# process of the run (Wine's server and services included: the program under Wine is no child
# of the shell) took since it began, read with the memory. $peak: MiB, the largest sum over the
# samples (every 50 ms) of the proportional set size of every process in the group or below it
# and of Wine's processes for the prefix. Its output goes to run.log.
# The processes of group $1 and every descendant of its leader (GNU parallel starts each job in a
# group of its own).
family() {
  ps -e -o pid=,ppid=,pgid= | awk -v g="$1" '
    { parent[$1] = $2; if ($3 == g) keep[$1] = 1 }
    END { for (p in parent) { q = p; while (q in parent && !(q in keep) && q != g && q > 1) q = parent[q]; if (q in keep || q == g) print p } }'
}
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || true; }
measure() {
  local start group status=0 p pss sum max=0 t waited sampled
  local -A before=() last=()
  for p in $(wine_processes); do before[$p]=$(ticks "$p"); done
  rm -f times.txt
  start=$(date +%s.%N)
  set -m
  ("$@"; times >times.txt) >>run.log 2>&1 &
  group=$!
  set +m
  while kill -0 "$group" 2>/dev/null; do
    sum=0
    for p in $( (family "$group"; wine_processes) | sort -u); do
      pss=$(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || true)
      [ -n "$pss" ] && sum=$((sum + pss))
      t=$(ticks "$p")
      [ -n "$t" ] && last[$p]=$t
    done
    [ "$sum" -gt "$max" ] && max=$sum
    sleep 0.05
  done
  wait "$group" || status=$?
  secs=$(echo "$(date +%s.%N) - $start" | bc -l)
  waited=$(awk 'NR == 2 { n = 0; for (i = 1; i <= NF; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] } print n }' \
    times.txt 2>/dev/null || echo 0)
  sampled=0
  for p in "${!last[@]}"; do sampled=$((sampled + last[$p] - ${before[$p]:-0})); done
  cpu=$(awk -v w="${waited:-0}" -v s="$sampled" -v hz="$(getconf CLK_TCK)" 'BEGIN { s /= hz; print (w > s) ? w : s }')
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
declare -A seconds cpus peaks bytes same
report() {
  local title="$1" key
  shift
  echo
  echo "$title"
  printf '  %-28s %8s %19s %8s %9s %12s  %s\n' contender "seconds" "ratio to ours" "CPU s" "PSS MiB" "output B" "same pixels"
  for key in "$@"; do
    local med ratio="-" r
    if [ -z "${seconds[$key]:-}" ]; then
      printf '  %-28s %8s\n' "$key" "not run"
      continue
    fi
    med=$(tr ' ' '\n' <<<"${seconds[$key]}" | grep . | median)
    local base="${key%/*}/ours"
    if [ "$key" != "$base" ] && [ -n "${seconds[$base]:-}" ]; then
      r=$(paste -d' ' <(tr ' ' '\n' <<<"${seconds[$key]}" | grep .) \
        <(tr ' ' '\n' <<<"${seconds[$base]}" | grep .) | awk '{ print $1 / $2 }')
      ratio="$(median <<<"$r" | xargs printf '%.2f') [$(spread <<<"$r")]"
    fi
    printf '  %-28s %8.2f %19s %8.2f %9s %12s  %s\n' "$key" "$med" "$ratio" \
      "$(tr ' ' '\n' <<<"${cpus[$key]}" | grep . | median)" \
      "$(tr ' ' '\n' <<<"${peaks[$key]}" | grep . | median)" "${bytes[$key]:--}" "${same[$key]:--}"
  done
}

run_one() {  # KEY COMMAND...: one timed run, its figures added to KEY
  local key="$1"
  shift
  if measure "$@"; then
    seconds[$key]+=" $secs"
    cpus[$key]+=" $cpu"
    peaks[$key]+=" $peak"
  else
    seconds[$key]+=" nan"
    peaks[$key]+=" $peak"
    echo "  (${key} failed; see $work/run.log)" >&2
  fi
}

# The median of KEY's seconds, and of its ratios to ours round by round.
seconds_of() { tr ' ' '\n' <<<"${seconds[$1]:-}" | grep . | median; }
ratio_of() {
  paste -d' ' <(tr ' ' '\n' <<<"${seconds[$1]:-}" | grep .) <(tr ' ' '\n' <<<"${seconds[${1%/*}/ours]:-}" | grep .) |
    awk '{ print $1 / $2 }' | median
}
# Ours warm: the server lingering (started outside the timing when it has ended); or cold.
timed() {  # KEY CONTENDER ARGS...
  local key="$1" c="$2"
  shift 2
  case "$c" in
    ours) bash "$root/tools/wine-run.sh" --prepare ;;
    ours-cold) end_server; c=ours ;;
  esac
  run_one "$key" "$c" "$@"
}
skipped() { [[ " ${VELLOWAY_BENCH_SKIP:-} " == *" $1 "* ]]; }

echo "End to end, $(nproc) cores, $rounds round(s); $(vips --version), $(convert -version | head -n 1 | cut -d' ' -f2-3)"
contenders=()
for c in ours program program-all cli magick; do skipped "$c" || contenders+=("$c"); done

if [[ " $workloads " == *" single "* ]]; then
  ours Swapeye "$input" warm.png >/dev/null 2>&1  # the prefix and the file cache
  for f in "${filters[@]}"; do
    for ((r = 1; r <= rounds; r++)); do
      for c in "${contenders[@]}"; do
        if [ "$f/$c" = Lumafold/magick ] && [ "${VELLOWAY_BENCH_SLOW:-0}" != 1 ]; then continue; fi
        timed "$f/$c" "$c" "$f" "$input" "$c-$f.png"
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

if [[ " $workloads " == *" sizes "* ]]; then
  keys=()
  sized=()
  for c in ours ours-cold program program-all; do skipped "$c" || sized+=("$c"); done
  for n in $sides; do
    in=$(scaled "$n")
    ours Swapeye "$in" warm.png >/dev/null 2>&1
    for ((r = 1; r <= rounds; r++)); do
      for c in "${sized[@]}"; do timed "Swapeye-$n/$c" "$c" Swapeye "$in" "size-$c-$n.png"; done
    done
    for c in "${sized[@]}"; do
      keys+=("Swapeye-$n/$c")
      [ -f "size-$c-$n.png" ] && bytes[Swapeye-$n/$c]=$(stat -c %s "size-$c-$n.png")
      [ "$c" = ours ] || same[Swapeye-$n/$c]=$(samepixels "size-ours-$n.png" "size-$c-$n.png")
    done
    rm -f size-*-"$n".png
  done
  report "sizes: Swapeye on $(basename "$photo") scaled to each side, PNG out; ours-cold: no Wine server running before the call" "${keys[@]}"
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
  # GNU parallel, a job a processor; "-all" files of comparable size.
  batch_parallel() { parallel -j"$jobs" --halt now,fail=1 ./vips_filters Swapeye {} "$1/{/.}.$2" ::: "${photos[@]}"; }
  batch_parallel-all() {
    local options=""
    [ "$2" = png ] && options="[filter=all]"
    parallel -j"$jobs" --halt now,fail=1 ./vips_filters Swapeye {} "$1/{/.}.$2$options" ::: "${photos[@]}"
  }
  batched=()
  for c in ours program parallel parallel-all magick; do skipped "$c" || batched+=("$c"); done
  keys=()
  for ext in png jpg; do
    for ((r = 1; r <= rounds; r++)); do
      for c in "${batched[@]}"; do
        [ "$ext/$c" = jpg/parallel-all ] && continue  # the same as parallel for JPEG
        rm -rf "batch-$c-$ext" && mkdir "batch-$c-$ext"
        [ "$c" = ours ] && bash "$root/tools/wine-run.sh" --prepare
        run_one "$ext/$c" "batch_$c" "batch-$c-$ext" "$ext"
      done
    done
    for c in "${batched[@]}"; do
      [ "$ext/$c" = jpg/parallel-all ] && continue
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
  report "batch: Swapeye on ${#photos[@]} packaged JPEG photographs (${pixels} megapixels), PNG out then JPEG out; parallel: -j$jobs" "${keys[@]}"
  # What one picture takes, for the batch's memory goal: ours on each photograph alone, once,
  # the largest peak of them (the batch can take no less than its most demanding picture).
  if [ "${VELLOWAY_BENCH_ONE_EACH:-1}" = 1 ] && [[ " ${batched[*]} " == *" ours "* ]]; then
    one_peak=0 one_name=""
    for p in "${photos[@]}"; do
      bash "$root/tools/wine-run.sh" --prepare
      measure ours Swapeye "$p" one.png || true
      if [ "$peak" -gt "$one_peak" ]; then one_peak=$peak one_name=$(basename "$p"); fi
    done
    rm -f one.png
    echo "  one picture alone, PNG out: the largest peak PSS is ${one_peak} MiB (${one_name})"
  fi
fi

# ---- the goals, each with the figures that decide it --------------------------------------------
verdict() { if [ "$(awk "BEGIN { print ($1) ? 1 : 0 }")" = 1 ]; then echo "holds"; else echo "MISSED"; fi; }
echo
echo "goals"
if [ -n "${seconds[Swapeye/ours]:-}" ] && [ -n "${seconds[Swapeye/program]:-}" ]; then
  for f in "${filters[@]}"; do
    r=$(ratio_of "$f/program")
    printf '  %-64s %s\n' "$f ${side}x${side}: >= 1.5x faster than libvips's defaults (${r}x), files no larger (${bytes[$f/ours]:-?} <= ${bytes[$f/program]:-?} B)" \
      "$(verdict "$r >= 1.5 && ${bytes[$f/ours]:-1} <= ${bytes[$f/program]:-0}")"
  done
fi
if [ -n "${seconds[png/parallel-all]:-}" ]; then
  r=$(ratio_of png/parallel-all); d=$(ratio_of png/parallel)
  printf '  %-64s %s\n' "batch: >= 1.5x faster than parallel libvips at comparable size (${r}x)" "$(verdict "$r >= 1.5")"
  printf '  %-64s %s\n' "batch: no slower than parallel libvips at its defaults (${d}x)" "$(verdict "$d >= 1")"
fi
peak_of() { tr ' ' '\n' <<<"${peaks[$1]:-}" | grep . | median; }
if [ -n "${peaks[Swapeye/ours]:-}" ] && [ -n "${peaks[Swapeye/program]:-}" ]; then
  o=$(peak_of Swapeye/ours); t=$(peak_of Swapeye/program)
  printf '  %-64s %s\n' "${side}x${side}: peak PSS at most libvips's (ours $o MiB, theirs $t MiB)" "$(verdict "$o <= $t")"
fi
big=$(for n in $sides; do echo "$n"; done | sort -n | tail -n 1)
if [ -n "$big" ] && [ -n "${peaks[Swapeye-$big/ours]:-}" ] && [ -n "${peaks[Swapeye-$big/program]:-}" ]; then
  o=$(peak_of "Swapeye-$big/ours"); t=$(peak_of "Swapeye-$big/program")
  printf '  %-64s %s\n' "${big}x${big}: peak PSS at most libvips's (ours $o MiB, theirs $t MiB)" "$(verdict "$o <= $t")"
fi
if [ -n "${one_peak:-}" ] && [ -n "${peaks[png/ours]:-}" ]; then
  o=$(peak_of png/ours)
  printf '  %-64s %s\n' "batch: peak PSS at most twice one picture's (ours $o MiB, one ${one_peak} MiB)" \
    "$(verdict "$o <= 2 * $one_peak")"
fi
small=$(for n in $sides; do echo "$n"; done | sort -n | head -n 1)
if [ -n "$small" ] && [ -n "${seconds[Swapeye-$small/ours-cold]:-}" ]; then
  warm=$(seconds_of "Swapeye-$small/ours"); cold=$(seconds_of "Swapeye-$small/ours-cold")
  for c in program-all program; do
    [ -n "${seconds[Swapeye-$small/$c]:-}" ] || continue
    theirs=$(seconds_of "Swapeye-$small/$c")
    printf '  %-64s %s\n' "${small}x${small}, warm, no slower than $c (ours $warm s, theirs $theirs s)" "$(verdict "$warm <= $theirs")"
    printf '  %-64s %s\n' "${small}x${small}, cold, within 0.3 s of $c (ours $cold s)" "$(verdict "$cold <= $theirs + 0.3")"
  done
fi

#!/usr/bin/env bash
# Export benchmark: our PNG, JPEG and PDF export of a 12-photo A4 collage at 300 DPI, side by side
# with ImageMagick and libvips building the same composition from the same photos, for two photo
# sets: smooth camera-like photos and high-detail ones (fine patterns and noise, twice the bytes).
# Prints wall time and peak memory of each run, the ratios against the goals, and the PSNR of our
# PNG against a reference from full-size decodes with a Lanczos-3 reduction. Then the colour
# cost: the smooth set with every second photo in Display P3 against the all-sRGB smooth set,
# alternating runs of the same page.
#   bench/export_bench.sh [--poster | --colour]   (--poster adds A0 at 600 DPI; --colour runs the
#   colour cost alone, without the other programs)
# WORK (default /tmp/tilora-export-bench) keeps the generated photos between runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
work=${WORK:-/tmp/tilora-export-bench}
dpi=300
seed=7
poster=false
colour_only=false
[[ ${1:-} == --poster ]] && poster=true
[[ ${1:-} == --colour ]] && colour_only=true

# The comparison tools are needed here only, not to build or run the program.
need=()
if ! $colour_only; then
  command -v vips >/dev/null || need+=(libvips-tools)
  [[ -x /usr/bin/convert-im6.q16 ]] || need+=(imagemagick)
  command -v pdfinfo >/dev/null || need+=(poppler-utils)
fi
if ((${#need[@]})); then
  echo "installing ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
# The real binary (not whatever wrapper comes first on PATH), without the distribution's policy
# caps, which would push 24-megapixel photos into a disk cache.
im=/usr/bin/convert-im6.q16
mkdir -p "$work/impolicy" "$work/photos" "$work/detail" "$work/out" "$work/tiles"
cat > "$work/impolicy/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="16GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
XML
export MAGICK_CONFIGURE_PATH=$work/impolicy

cmake --build "$build" --target tilora-cli export_bench >/dev/null
cli=$build/tilora-cli
helper=$build/bench/export_bench

[[ -f $work/photos/photo12.jpg ]] || "$helper" photos "$work/photos" 12
$colour_only || [[ -f $work/detail/photo12.jpg ]] || "$helper" photos "$work/detail" 12 detailed

# runs NAME COMMAND...: wall seconds and peak resident megabytes into $work/out/NAME.time
timed() {
  local name=$1
  shift
  /usr/bin/time -v -o "$work/out/$name.time" "$@" >/dev/null 2>"$work/out/$name.err" || {
    echo "$name failed:" >&2
    cat "$work/out/$name.err" >&2
    exit 1
  }
}
seconds() {
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
    for (i = 1; i <= n; i++) s = s * 60 + t[i]; printf "%.2f", s }' "$work/out/$1.time"
}
cpu() {
  awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$work/out/$1.time"
}
megabytes() { awk -F': ' '/Maximum resident/ { printf "%.0f", $2 / 1024 }' "$work/out/$1.time"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# bench SET PHOTODIR: the same composition from ours, ImageMagick and vips; results in $work/out.
bench_set() {
  local set=$1 dir=$2
  local photos=("$dir"/photo*.jpg)
  "$helper" project "$work/$set.tilora" A4 "$seed" "${photos[@]}"
  rm -f "$work/tiles"/*
  "$helper" plan "$work/$set.tilora" "$dpi" "$work/tiles" > "$work/plan.txt"

  local width height colour
  read -r _ width height colour < <(grep '^page' "$work/plan.txt")
  local im_args=(-size "${width}x${height}" "xc:#$colour")
  local vips_images=() vips_x=() vips_y=() vips_prep=()
  local i=0 file x y w h cx cy cw ch
  while read -r _ file x y w h cx cy cw ch; do
    im_args+=(\( "$file" -auto-orient -crop "${cw}x${ch}+${cx}+${cy}" +repage -resize "${w}x${h}!" \)
              -geometry "+$x+$y" -composite)
    vips_prep+=("vips thumbnail $file $work/tiles/t$i.v $w --height $h --crop centre --size both")
    vips_images+=("$work/tiles/t$i.v")
    vips_x+=("$x")
    vips_y+=("$y")
    i=$((i + 1))
  done < <(grep '^photo' "$work/plan.txt")
  local modes
  modes=$(printf '2 %.0s' "${vips_images[@]}")
  local r=$((16#${colour:0:2})) g=$((16#${colour:2:2})) b=$((16#${colour:4:2}))

  vips_script() {  # $1 = output file with save options
    {
      echo "set -e"
      printf '%s\n' "${vips_prep[@]}"
      echo "vips black $work/tiles/bg.v $width $height --bands 3"
      echo "vips linear $work/tiles/bg.v $work/tiles/bgc.v '1 1 1' '$r $g $b' --uchar"
      echo "vips composite '$work/tiles/bgc.v ${vips_images[*]}' $work/tiles/page.v '$modes' --x '${vips_x[*]}' --y '${vips_y[*]}'"
      echo "vips flatten $work/tiles/page.v '$1'"
    } > "$work/vips.sh"
  }

  echo "$set: A4 at $dpi DPI, ${#photos[@]} photos of 24 MP, $(du -m "$work/$set.tilora" | cut -f1) MB project" >&2
  timed "${set}_ours_png" "$cli" export "$work/$set.tilora" "$work/out/ours.png" --dpi "$dpi"
  timed "${set}_ours_jpeg" "$cli" export "$work/$set.tilora" "$work/out/ours.jpg" --dpi "$dpi"
  timed "${set}_im_png" "$im" "${im_args[@]}" -define png:compression-level=2 \
    -define png:compression-filter=1 "$work/out/im.png"
  timed "${set}_im_jpeg" "$im" "${im_args[@]}" -quality 90 -sampling-factor 1x1 "$work/out/im.jpg"
  vips_script "$work/out/vips.png[compression=2,filter=sub]"
  timed "${set}_vips_png" bash "$work/vips.sh"
  vips_script "$work/out/vips.jpg[Q=90,subsample-mode=off]"
  timed "${set}_vips_jpeg" bash "$work/vips.sh"
  "$helper" quality "$work/$set.tilora" "$dpi" "$work/out/ours.png" > "$work/out/$set.psnr"
}

if $colour_only; then
  "$helper" project "$work/smooth.tilora" A4 "$seed" "$work"/photos/photo*.jpg
else
  bench_set smooth "$work/photos"
  bench_set detailed "$work/detail"
  timed smooth_ours_pdf "$cli" export "$work/smooth.tilora" "$work/out/ours.pdf"
fi

# The same photos, every second one tagged Display P3 (its JPEG data unchanged): the page is the
# same composition, and those photos' rows go through a colour transform. Three alternating runs
# of each; the medians count.
mkdir -p "$work/p3"
[[ -f $work/p3/photo12.jpg ]] || "$helper" tagp3 "$work/photos" "$work/p3" 12
"$helper" project "$work/p3.tilora" A4 "$seed" "$work"/p3/photo*.jpg
for run in 1 2 3; do
  for set in smooth p3; do
    for f in png jpeg; do
      ext=$f; [[ $f == jpeg ]] && ext=jpg
      timed "colour_${set}_${f}_$run" "$cli" export "$work/$set.tilora" "$work/out/colour_$set.$ext" --dpi "$dpi"
    done
  done
done
"$helper" quality "$work/p3.tilora" "$dpi" "$work/out/colour_p3.png" > "$work/out/p3.psnr"
median() { sort -n | sed -n 2p; }
if ! $colour_only; then
  "$helper" time "$work/smooth.tilora" "$dpi" "$work/out" > "$work/out/inproc.txt"
  photo_bytes=$(cat "$work"/photos/photo*.jpg | wc -c)
  pdf_bytes=$(wc -c < "$work/out/ours.pdf")

  # CPU seconds (user + system) next to wall time: on a shared machine the wall clock also
  # measures the neighbours.
  for set in smooth detailed; do
    printf '\n%-20s %8s %8s %8s\n' "$set" wall-s cpu-s "peak MB"
    for n in ours_png ours_jpeg im_png im_jpeg vips_png vips_jpeg; do
      printf '%-20s %8s %8s %8s\n' "$n" "$(seconds ${set}_$n)" "$(cpu ${set}_$n)" "$(megabytes ${set}_$n)"
    done
    echo "time ratios (wall, cpu):"
    for f in png jpeg; do
      echo "  ${f^^} vs ImageMagick $(ratio "$(seconds ${set}_ours_$f)" "$(seconds ${set}_im_$f)") $(ratio "$(cpu ${set}_ours_$f)" "$(cpu ${set}_im_$f)")  (goal <= 0.15)"
      echo "  ${f^^} vs vips        $(ratio "$(seconds ${set}_ours_$f)" "$(seconds ${set}_vips_$f)") $(ratio "$(cpu ${set}_ours_$f)" "$(cpu ${set}_vips_$f)")  (goal <= 0.50)"
    done
    echo "peak memory ratios:"
    for f in png jpeg; do
      echo "  ${f^^} vs vips        $(ratio "$(megabytes ${set}_ours_$f)" "$(megabytes ${set}_vips_$f)")  (goal <= 1.50)"
      echo "  ${f^^} vs ImageMagick $(ratio "$(megabytes ${set}_ours_$f)" "$(megabytes ${set}_im_$f)")"
    done
    echo "PSNR of our PNG vs full-size Lanczos-3 reference: $(cat "$work/out/$set.psnr") dB  (goal >= 40)"
  done
  echo
fi
echo "Display P3 on every second photo against all sRGB (same page, medians of 3 alternating runs):"
printf '%-20s %8s %8s %8s\n' "" wall-s cpu-s "peak MB"
for set in smooth p3; do
  for f in png jpeg; do
    printf '%-20s %8s %8s %8s\n' "${set}_$f" \
      "$(for r in 1 2 3; do seconds colour_${set}_${f}_$r; echo; done | median)" \
      "$(for r in 1 2 3; do cpu colour_${set}_${f}_$r; echo; done | median)" \
      "$(for r in 1 2 3; do megabytes colour_${set}_${f}_$r; echo; done | median)"
  done
done
for f in png jpeg; do
  w0=$(for r in 1 2 3; do seconds colour_smooth_${f}_$r; echo; done | median)
  w1=$(for r in 1 2 3; do seconds colour_p3_${f}_$r; echo; done | median)
  c0=$(for r in 1 2 3; do cpu colour_smooth_${f}_$r; echo; done | median)
  c1=$(for r in 1 2 3; do cpu colour_p3_${f}_$r; echo; done | median)
  m0=$(for r in 1 2 3; do megabytes colour_smooth_${f}_$r; echo; done | median)
  m1=$(for r in 1 2 3; do megabytes colour_p3_${f}_$r; echo; done | median)
  echo "  ${f^^} half P3 vs all sRGB: time $(ratio "$w1" "$w0") $(ratio "$c1" "$c0") (goal <= 1.10), peak memory $(ratio "$m1" "$m0") (goal 1.00)"
done
echo "PSNR of the half-P3 PNG vs its full-size reference in sRGB: $(cat "$work/out/p3.psnr") dB  (goal >= 40)"
$colour_only && exit 0
echo
echo "PDF (smooth set): $(seconds smooth_ours_pdf) s, $(megabytes smooth_ours_pdf) MB"
read -r _ png_wall png_cpu _ < <(grep '^png' "$work/out/inproc.txt")
read -r _ pdf_wall pdf_cpu _ < <(grep '^pdf' "$work/out/inproc.txt")
echo "PDF  time  vs our PNG, export alone $(ratio "$pdf_wall" "$png_wall") $(ratio "$pdf_cpu" "$png_cpu")  (goal <= 0.10)"
echo "PDF  size  vs photo bytes $(ratio "$pdf_bytes" "$photo_bytes")  (goal <= 1.01; the JPEG bytes pass through)"

if $poster; then
  "$helper" project "$work/a0.tilora" A0 "$seed" "$work"/photos/photo*.jpg
  timed poster_png "$cli" export "$work/a0.tilora" "$work/out/poster.png" --dpi 600
  echo "A0 at 600 DPI PNG: $(seconds poster_png) s, peak $(megabytes poster_png) MB  (goal < 300 MB)"
  rm -f "$work/out/poster.png"
fi

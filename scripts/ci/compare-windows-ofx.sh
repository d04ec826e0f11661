#!/usr/bin/env bash
# The Win64 OpenFX bundle, loaded under Wine by the test host cross-built for
# Windows, renders the frames that the Linux bundle renders in the Linux test
# host, byte for byte: the transition and the filter in their own contexts,
# particles on, at 8, 16 and 32 bits. Both hosts read and write PAM files,
# the one format the Windows build has; the frames hold the output as the
# plug-in left it.
#
# Usage: scripts/ci/compare-windows-ofx.sh
#   POINTILLO_LINUX_BUILD  the Linux build to use (default build/win-lin, a
#                          release build made here if missing)
# The windows preset must be configured (scripts/ci/check-windows.sh does it).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/wine-env.sh

jobs=${JOBS:-$(nproc)}
linux_build=${POINTILLO_LINUX_BUILD:-build/win-lin}
windows_build=build/windows
work="$PWD/build/windows-ofx"
fail() {
    echo "compare-windows-ofx: $*" >&2
    exit 1
}

if [[ ! -f "$linux_build/CMakeCache.txt" ]]; then
    cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPOINTILLO_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$linux_build" --target pointillo_ofx_host pointillo_ofx_bundle -j "$jobs"
cmake --build "$windows_build" --target pointillo_ofx_host pointillo_ofx_bundle -j "$jobs"
linux_build=$(realpath "$linux_build")
windows_build=$(realpath "$windows_build")

rm -rf "$work"
mkdir -p "$work"
# Two sources with every kind of alpha (opaque, soft edges, a half-transparent
# band, nothing), drawn by ffmpeg.
source_pam() { # NAME R G B A
    ffmpeg -loglevel error -f lavfi \
        -i "nullsrc=s=96x64,format=rgba,geq=r='$2':g='$3':b='$4':a='$5'" \
        -frames:v 1 -c:v pam -f image2 "$work/$1.pam"
}
source_pam disc '60+2*X' '200-2*Y' 'mod(X*Y\,256)' '255*clip((26-hypot(X-40.5\,Y-31.5))/4\,0\,1)'
source_pam bars 250 '2*X' 40 'if(lt(mod(floor(X/12)\,2)\,1)*gt(Y\,10)*lt(Y\,54)\,if(lt(Y\,30)\,255\,128)\,0)'

particles=(--param "Spacing=4" --param "Dot Size=3.5" --param "Enable Additional Particles=1"
    --param "Emission Rate (per second)=600" --param "Life (seconds)=0.4")
frames=6

wine_start
trap wine_stop EXIT

# render SIDE HOST BUNDLE PREFIX NAME ARGS...: one case on one side; PREFIX
# is how that side's program sees the file system (Wine sees it as drive Z:).
render() {
    local side=$1 program=$2 bundle=$3 prefix=$4 name=$5
    shift 5
    local -a run=("$program")
    [[ "$side" == windows ]] && run=("$WINE" "$program")
    "${run[@]}" "$prefix$bundle" "$@" --fps 25 --frames "$frames" "${particles[@]}" --pam \
        -o "$prefix$work/$side/$name" >"$work/$side-$name.log" 2>&1 ||
        fail "the $side test host could not render $name: $(cat "$work/$side-$name.log")"
}

cases=0
for depth in 8 16 32; do
    for side in linux windows; do
        if [[ "$side" == linux ]]; then
            program=$linux_build/pointillo-ofx-host prefix=""
            bundle=$linux_build/Pointillo.ofx.bundle
        else
            program=$windows_build/pointillo-ofx-host.exe prefix="Z:"
            bundle=$windows_build/Pointillo.ofx.bundle
        fi
        render "$side" "$program" "$bundle" "$prefix" "transition-$depth" \
            --plugin org.pointillo.Transition --context transition --depth "$depth" \
            --input "$prefix$work/disc.pam" --input "$prefix$work/bars.pam"
        render "$side" "$program" "$bundle" "$prefix" "filter-$depth" \
            --plugin org.pointillo.Filter --context filter --depth "$depth" \
            --input "$prefix$work/disc.pam" --param "Progress=0@0,1@$((frames - 1))"
    done
    cases=$((cases + 2))
done

count=0
for file in "$work"/linux/*/frame_*.pam; do
    other=${file/\/linux\//\/windows\/}
    [[ -f "$other" ]] || fail "the Windows test host wrote no ${other#"$work"/}"
    cmp -s "$file" "$other" ||
        fail "${other#"$work"/} differs from the Linux frame (frames kept in $work)"
    count=$((count + 1))
done
((count == cases * frames)) || fail "$count frames compared, expected $((cases * frames))"
windows_count=$(find "$work/windows" -name 'frame_*.pam' | wc -l)
((windows_count == count)) || fail "the Windows test host wrote $windows_count frames, Linux $count"
rm -rf "$work"
echo "compare-windows-ofx: all $count frames of the Win64 bundle under Wine equal the Linux bundle's"

#!/bin/sh
# Draws loading.gif, the spinner shown in the preview area while a mod's
# Workshop preview downloads: twelve dots on a ring, the darkest one stepping
# round the ring one place per frame with a fading tail behind it.
# Needs ImageMagick. Run from anywhere; writes the GIF beside this script.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
frames=$(mktemp -d "${TMPDIR:-/tmp}/loading-frames.XXXXXX")
trap 'rm -rf "$frames"' EXIT

size=64
centre=32
ring=22
dot=4
count=12

frame=0
while [ "$frame" -lt "$count" ]; do
    draw=""
    i=0
    while [ "$i" -lt "$count" ]; do
        # Distance behind the head of the tail, 0 .. count-1.
        behind=$(( (frame - i + count) % count ))
        grey=$(( 60 + behind * 16 ))
        [ "$grey" -gt 225 ] && grey=225
        set -- $(awk -v i="$i" -v n="$count" -v c="$centre" -v r="$ring" -v d="$dot" 'BEGIN {
            a = 2 * 3.14159265358979 * i / n - 3.14159265358979 / 2
            x = c + r * cos(a); y = c + r * sin(a)
            printf "%.2f %.2f %.2f %.2f\n", x, y, x + d, y }')
        draw="$draw fill rgb($grey,$grey,$grey) circle $1,$2 $3,$4"
        i=$((i + 1))
    done
    convert -size ${size}x${size} xc:white -draw "$draw" "$frames/frame$(printf '%02d' "$frame").png"
    frame=$((frame + 1))
done

convert -delay 8 -loop 0 -dispose Background "$frames"/frame*.png "$here/loading.gif"

#!/usr/bin/env bash
# Draws every icon file of the program from the one emblem, config/icons/emblem.svg:
#   config/icons/32x32.png, 128x128.png, 128x128@2x.png   packaging icons
#   config/icons/icon.ico    Windows icon group: 32, 16, 24, 48, 64 and 256 pixels (the 256 one as PNG)
#   config/icons/icon.icns   macOS icon set
#   config/icons/32x32.rgba  the default window icon: 32 x 32 straight RGBA, 4096 bytes, rows from the top
#   web/static/favicon.png, web/static/logo.png   128 x 128 pictures for the page
# The results are committed; run this again after changing the emblem.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")/.."

svg=config/icons/emblem.svg
out=config/icons
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

render() {  # size file
  rsvg-convert --width "$1" --height "$1" --format png "$svg" --output "$2"
}

render 32 "$out/32x32.png"
render 128 "$out/128x128.png"
render 256 "$out/128x128@2x.png"
render 128 web/static/favicon.png
cp web/static/favicon.png web/static/logo.png

# The default window icon as raw straight RGBA.
convert "$out/32x32.png" -depth 8 "rgba:$out/32x32.rgba"
if [ "$(stat -c %s "$out/32x32.rgba")" -ne 4096 ]; then
  echo "32x32.rgba is not 4096 bytes" >&2
  exit 1
fi

# Windows icon group, in this order; ImageMagick stores images of 256 pixels as PNG.
ico_inputs=()
for s in 32 16 24 48 64 256; do
  render "$s" "$tmp/ico-$s.png"
  ico_inputs+=("$tmp/ico-$s.png")
done
convert "${ico_inputs[@]}" "$out/icon.ico"

# macOS icon set: "icns", the total length, then (type, length, PNG data) per image;
# lengths are big-endian and count their own 8-byte header.
be32() {
  local n=$1
  printf "\\x$(printf %02x $(((n >> 24) & 255)))\\x$(printf %02x $(((n >> 16) & 255)))"
  printf "\\x$(printf %02x $(((n >> 8) & 255)))\\x$(printf %02x $((n & 255)))"
}
body="$tmp/icns-body"
: > "$body"
for entry in icp4:16 icp5:32 ic11:32 ic12:64 ic07:128 ic08:256 ic13:256 ic09:512 ic14:512 ic10:1024; do
  type=${entry%%:*}
  size=${entry##*:}
  render "$size" "$tmp/icns-$size.png"
  len=$(( $(stat -c %s "$tmp/icns-$size.png") + 8 ))
  { printf %s "$type"; be32 "$len"; cat "$tmp/icns-$size.png"; } >> "$body"
done
{ printf icns; be32 $(( $(stat -c %s "$body") + 8 )); cat "$body"; } > "$out/icon.icns"

echo "icons written to $out and web/static"

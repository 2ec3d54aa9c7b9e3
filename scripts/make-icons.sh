#!/usr/bin/env bash
# Renders every icon file from the SVG masters in icons/src/. The outputs are committed, so the build
# never needs an image tool; run this after changing a master. Needs rsvg-convert (librsvg2-bin) and
# python3.
#
#   icons/src/logo.svg        the emblem as the page draws it: sizes 64 and up
#   icons/src/logo-small.svg  the emblem drawn bolder: sizes 48 and below
#   icons/src/tray.svg        the tray emblem: ring only, no glow
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v rsvg-convert >/dev/null; then
  echo "rsvg-convert is missing: apt-get install librsvg2-bin" >&2
  exit 1
fi

out=icons
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# render <size> <output>: the application emblem, with the master that suits the size.
render() {
  local size=$1 target=$2 master=icons/src/logo.svg
  if ((size <= 48)); then master=icons/src/logo-small.svg; fi
  mkdir -p "$(dirname "$target")"
  rsvg-convert -w "$size" -h "$size" "$master" -o "$target"
}

# Application icon in the desktop icon theme (installed under share/icons/hicolor).
for size in 16 24 32 48 64 128 256 512; do
  render "$size" "$out/hicolor/${size}x${size}/com.grix.app.png"
done
mkdir -p "$out/hicolor/scalable"
cp icons/src/logo.svg "$out/hicolor/scalable/com.grix.app.svg"

# Tray icon: its own name in the theme, so that the panel never picks the glowing emblem.
for size in 16 22 24 32 48; do
  mkdir -p "$out/hicolor/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" icons/src/tray.svg -o "$out/hicolor/${size}x${size}/com.grix.app-tray.png"
done
cp icons/src/tray.svg "$out/hicolor/scalable/com.grix.app-tray.svg"

# The bundle icons.
render 32 "$out/32x32.png"
render 128 "$out/128x128.png"
render 256 "$out/128x128@2x.png"
for size in 16 24 32 48 64 128 256 512; do render "$size" "$tmp/$size.png"; done

python3 - "$tmp" "$out" <<'PY'
import struct, sys, zlib
tmp, out = sys.argv[1], sys.argv[2]

def png(size):
    with open(f"{tmp}/{size}.png", "rb") as f:
        return f.read()

# Windows icon: PNG-compressed entries (readable since Windows Vista and by every Linux tool).
sizes = [16, 24, 32, 48, 64, 128, 256]
images = [png(s) for s in sizes]
header = struct.pack("<HHH", 0, 1, len(sizes))
offset = len(header) + 16 * len(sizes)
directory = b""
for s, data in zip(sizes, images):
    directory += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open(f"{out}/icon.ico", "wb") as f:
    f.write(header + directory + b"".join(images))

# macOS icon: PNG entries under their type codes.
entries = [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512)]
body = b"".join(code + struct.pack(">I", 8 + len(png(s))) + png(s) for code, s in entries)
with open(f"{out}/icon.icns", "wb") as f:
    f.write(b"icns" + struct.pack(">I", 8 + len(body)) + body)

# The window icon compiled into the program: 32 x 32 straight-alpha RGBA, row by row (4096 bytes).
def decode_rgba(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
            assert (depth, colour, interlace) == (8, 6, 0), "expected 8-bit RGBA, not interlaced"
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = prev[x]
            c = prev[x - 4] if x >= 4 else 0
            if kind == 1: line[x] = (line[x] + a) & 255
            elif kind == 2: line[x] = (line[x] + b) & 255
            elif kind == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return b"".join(rows)

rgba = decode_rgba(png(32))
assert len(rgba) == 4096
with open(f"{out}/window-32x32.rgba", "wb") as f:
    f.write(rgba)
PY

echo "icons written to $out/"

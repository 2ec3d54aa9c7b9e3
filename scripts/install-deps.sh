#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine, and nothing that is already there.
# Safe to run repeatedly: it asks apt only for missing packages and runs `apt-get update` at most once.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsodium-dev libssl-dev libsqlite3-dev nlohmann-json3-dev
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev libdeflate-dev libbrotli-dev
  libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev dbus-daemon
  clang libclang-rt-14-dev
  desktop-file-utils
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev libgl1-mesa-dri
  # The web view plays video and sound through GStreamer: base (Ogg, Vorbis, Opus, Theora), good (MP4/MOV
  # and WebM containers, VP8/VP9, MP3, WAV, FLAC), libav (H.264, HEVC, AAC: phone videos, voice memos),
  # bad (AV1). Recommended by WebKit only, so --no-install-recommends would leave out libav and bad.
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-plugins-bad
  # WebKit hands video frames to its drawing through GStreamer's GL elements; without them it falls
  # back to a path that at times leaves the picture black while the video plays (seen under Xvfb).
  gstreamer1.0-gl
  # The media test makes its clips with gst-launch-1.0, x264enc (ugly) and avenc_aac (libav).
  gstreamer1.0-tools gstreamer1.0-plugins-ugly
  xvfb xauth xdotool x11-utils webkit2gtk-driver libglib2.0-bin imagemagick
  p7zip-full unzip zip python3 zstd xz-utils
  chromium
  # The page draws a few symbols (the PDF toolbar's first and last page) with the system's fonts, as
  # a Debian desktop has them (its desktop task installs Symbola); the journeys' pictures need it too.
  fonts-symbola
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's tools and npm packages.
"$(dirname "$0")/install-ui-deps.sh"

#!/usr/bin/env bash
# Installs what the build and the tests need, only when something is missing.
set -euo pipefail

packages=(
  g++ make cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # Designer's form editor and form builder, for the test that saves and previews the forms
  # (Qt6Designer's CMake package needs Qt6OpenGL's, which the tools do not pull in)
  qt6-tools-dev libqt6opengl6-dev
  libjpeg62-turbo-dev libjpeg-turbo-progs
  # Colour profiles: Little CMS for the program, its tools and Debian's profiles for the tests
  liblcms2-dev liblcms2-utils colord-data
  libgtest-dev libgmock-dev googletest
  clang libclang-rt-dev clang-format
  # librsvg2-bin: ImageMagick reads the SVG icon through rsvg-convert (not pulled in without
  # recommends)
  xvfb xauth xdotool x11-utils openbox imagemagick librsvg2-bin
  python3 at-spi2-core python3-pyatspi dbus-daemon
  # The screen reader test: Orca speaks through speech-dispatcher, whose espeak-ng voice plays
  # through libao (its null driver is built in)
  orca speech-dispatcher speech-dispatcher-espeak-ng speech-dispatcher-audio-plugins libao4
  # The Wayland test: a headless compositor with Xwayland, and Qt's Wayland platform
  weston xwayland qt6-wayland
  valgrind libxcb1-dev
  # strace: the settings write is killed at each of its system calls in turn
  strace
  libxcb-damage0-dev libxcb-xtest0-dev
  appstream desktop-file-utils dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -o DPkg::Lock::Timeout=600 -y -q --no-install-recommends \
  "${missing[@]}"

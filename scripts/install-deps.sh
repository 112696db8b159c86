#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Morlune need.
# Idempotent: packages already installed are skipped, and `apt-get update` runs
# only when something is missing. Node.js and npm come with the machine and are
# never installed or replaced here.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake pkg-config ninja-build clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # GUI: wxWidgets 3.2 on GTK 3 with its web view, and the X tools of the GUI tests
  libwxgtk3.2-dev libwxgtk-webview3.2-dev xvfb xauth xdotool imagemagick x11-apps
  python3  # the GUI smoke test closes Morlune's window through libX11
  openbox wmctrl x11-utils  # screenshots under a real window manager, closed through its close
  xdg-utils  # Help opens the help page with the desktop's opener
  # data library, template library and shell helpers
  zlib1g-dev libexpat1-dev nettle-dev libpng-dev libfreetype-dev libfontconfig-dev
  # sound library
  libasound2-dev libmad0-dev libvorbis-dev libogg-dev libcurl4-openssl-dev
  # speech
  libespeak-ng-dev espeak-ng
  # network layer
  libssl-dev nginx-light python3-pyftpdlib openssl
  iproute2  # a name server test brings up the loopback of a network namespace of its own
  # fonts and character data
  fonts-noto-cjk fonts-arphic-gbsn00lp fonts-arphic-uming fonts-arphic-ukai fonts-wqy-microhei unicode-data
  # sound tools for fixtures and benchmarks
  sox libsox-fmt-mp3 lame vorbis-tools mpg123
  bzip2 nlohmann-json3-dev  # demo data: Unihan ships as bz2 text; its builder reads JSON
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
# nginx-light's package starts a server on port 80; the tests start their own.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true; fi
$SUDO service nginx stop >/dev/null 2>&1 || true
pkill -x nginx >/dev/null 2>&1 || true
echo "install-deps: done"

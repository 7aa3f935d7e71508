#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Hegemark needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail
PKGS=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev libqt6opengl6-dev
  libsqlite3-dev sqlite3
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  ktoblzcheck libktoblzcheck1v5
  poppler-utils xvfb xauth
  # xprop: the window tests read the window manager's state of a window under an X server
  x11-utils
  # a window manager for the screenshots under Xvfb; 7z reads the encrypted backups
  openbox p7zip-full
  fonts-dejavu-core fonts-liberation2 qt6-translations-l10n
  # the icon theme of the viewer's toolbar where the desktop names none
  adwaita-icon-theme
  libxml2-utils
  libzip-dev zipcmp unzip libxlsxwriter-dev pxlib-dev libshp-dev libreadstat-dev readstat
  libtiff-dev libtiff-tools libsane-dev libsane1 sane-utils qt6-image-formats-plugins
  libpoppler-qt6-dev qt6-multimedia-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-tools
  python3-openpyxl dbview
  # independent readers of the export files in the tests
  python3-xlrd python3-ldap unrtf libreoffice-calc-nogui
  xdg-utils
  # renders EPS pictures for the viewer
  ghostscript
  # reads the metafiles the viewer writes, in the tests
  libreoffice-draw-nogui
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

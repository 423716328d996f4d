#!/usr/bin/env bash
# Installs the Debian packages Pelmio builds and runs with. Idempotent: it asks
# apt only for what is missing and refreshes the package lists only then.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libqt6svg6-dev qt6-translations-l10n
  libgl-dev
  libgeos-dev
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev
  zlib1g-dev libfreetype-dev libharfbuzz-dev
  libopencv-dev
  libtesseract-dev tesseract-ocr-jpn tesseract-ocr-eng
  libicu-dev
  nlohmann-json3-dev
  fonts-ipafont fonts-noto-cjk
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # test only: an independent DXF reader that opens the files we write
  # (tests/interop); it installs into Debian's /usr/bin/python3
  python3-ezdxf
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "[install-deps] installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with.
# Idempotent: when every package is present it only asks dpkg and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config
  # Qt 6: Core, Gui, Widgets, Network (+ QPdfWriter in Gui) and the image-format plugins
  qt6-base-dev qt6-image-formats-plugins libqt6svg6
  # Qt's lrelease: builds the Vietnamese texts of Qt's own dialogs
  qt6-l10n-tools
  # OpenCV modules: analysis, DNN for ONNX models, codecs, video writer fallback
  libopencv-dev
  # ONNX protobuf classes and shape inference, for the model adapter
  libonnx-dev libprotobuf-dev
  # OpenBLAS's sgemm, for the embedding network's products
  libopenblas-dev
  # photo decoding and metadata
  libraw-dev libexiv2-dev libjpeg62-turbo-dev
  # colour profiles: photos in Adobe RGB, Display P3 … turned into sRGB
  liblcms2-dev
  # archives, JSON, HTTPS, loopback HTTP, crypto
  libzip-dev nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev libssl-dev libsodium-dev
  # programs called at run time
  ffmpeg tesseract-ocr tesseract-ocr-vie tesseract-ocr-eng
  # fonts for rendering Vietnamese text
  fonts-dejavu-core fonts-noto-core fontconfig
  # colour emoji on buttons ("📷")
  fonts-noto-color-emoji
  # lettering of the block artwork and the built-in templates (script, serif and geometric faces with every Vietnamese letter)
  fonts-texgyre fonts-ebgaramond
  # faces answering the Windows fonts the designs name (Times, Arial, Georgia, Segoe UI), every Vietnamese letter
  fonts-liberation2 fonts-sil-charis fonts-open-sans
  # tests: GoogleTest, toy ONNX models, a display server for screenshots
  libgtest-dev libgmock-dev python3-onnx python3-numpy xvfb xauth
  # tests: real colour profiles every conversion is checked against
  colord-data icc-profiles-free
  # screenshots of the running application under Xvfb, and driving it
  imagemagick xdotool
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

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

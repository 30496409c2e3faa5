#!/usr/bin/env bash
# Installs what building, running and testing the tool needs on Debian 12, only when missing.
# The Qt 6 development packages come only when the Qt 6 build is asked for: CORVANE_QT=6 in the
# environment (as scripts/test.sh passes it on) or the argument --qt6.
set -euo pipefail

qt=${CORVANE_QT:-5}
[ "${1:-}" = "--qt6" ] && qt=6

packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5serialport5-dev
  socat iproute2 kmod procps
  xvfb xauth x11-utils
  clang libclang-rt-14-dev
  desktop-file-utils librsvg2-bin
  picocom
  fonts-wqy-microhei qttranslations5-l10n
  xdotool dbus at-spi2-core python3-gi gir1.2-atspi-2.0
  appstream lintian
)
if [ "$qt" = 6 ]; then
  # qt6-qpa-plugins holds the platform plugins (xcb for a desktop, offscreen for the tests).
  packages+=(qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-qpa-plugins)
  # Qt 6's own texts (box buttons, file dialogs) in Chinese.
  packages+=(qt6-translations-l10n)
fi

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

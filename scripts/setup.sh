#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Tavlen Text needs.
# Idempotent: packages already present are skipped, and the package lists are refreshed once.
set -euo pipefail

packages=(
  # toolchain (lld links every target; git lists the files the format check reads)
  build-essential cmake ninja-build ccache lld pkg-config git clang-format
  # the app: Qt 6, coroutines, secrets and X11 (the accessibility bus is read through Qt D-Bus)
  qt6-base-dev qt6-base-dev-tools qt6-base-private-dev qt6-svg-dev qt6-qpa-plugins libqt6svg6
  qcoro-qt6-dev qtkeychain-qt6-dev
  # the English plural forms: lrelease and its CMake functions
  qt6-tools-dev qt6-l10n-tools
  libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev libxcb-ewmh-dev libxcb-xinput-dev libxcb-xfixes0-dev
  # the main road benchmark watches the screen through Xlib and Damage
  libx11-dev libxcb-damage0-dev
  # the analytics SDK
  libcurl4-openssl-dev zlib1g-dev nlohmann-json3-dev libwebp-dev
  # the crash reporter, and the tools that build and inspect its Mach-O test fixtures
  protobuf-c-compiler libprotobuf-c-dev clang-14 lld-14 llvm-14 binutils
  # the local service double
  libcpp-httplib-dev libssl-dev
  # tests and benchmarks; python3 plays the browser in the end-to-end tests; secret-tool puts an
  # installed copy's keyring item on a test desktop, which the tests must leave alone
  libgtest-dev libgmock-dev libbenchmark-dev python3 libsecret-tools
  # the network namespace in which the SDK's reachability test changes routes
  iproute2
  # the desktop that the tests drive: virtual display, window manager, session bus,
  # accessibility bus, Secret Service, key injection, monitors and key maps (xrandr, xmodmap),
  # the root window's properties (xprop),
  # the clipboard, screenshots (import), a third-party editor and two terminals without clipboard keys
  xvfb openbox dbus at-spi2-core gnome-keyring
  xdotool x11-utils x11-xserver-utils xclip imagemagick mousepad xdg-utils xterm rxvt-unicode
  # the .deb: its checker, and the trigger that registers desktop entries as URL handlers
  lintian desktop-file-utils
  # the typefaces the views ask for by name
  fonts-inter fonts-dejavu-core
  # a tray host that the tests start and stop, as a desktop's panel would
  trayer
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages are installed"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup: installing ${#missing[@]} packages"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

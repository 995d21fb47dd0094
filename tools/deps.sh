# Installs the Debian packages the build and the tests need, only those that are missing.
# Sourced by ./run and ./test.
corvane_packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libfreetype-dev libfontconfig1-dev fonts-dejavu-core libpng-dev
  libxtst-dev libx11-dev
  libdbus-1-dev dbus-daemon # RealtimeKit's D-Bus (headers only: loaded when asked); a bus for its test
  binutils-mingw-w64-x86-64 cpp
  g++-mingw-w64-x86-64 mingw-w64-x86-64-dev # tests/api: the program against an independent set of the API's headers
  xvfb x11-utils
  openbox xdotool # a real window manager for the test of a second copy bringing the window forward
  clang libclang-rt-14-dev groff-base
  desktop-file-utils systemd # the install checks: desktop-file-validate, systemd-analyze
  qemu-system-x86 kmod python3 # the real-kernel rig (tests/vm): QEMU, modinfo and depmod
)

corvane_install_deps() {
  local missing=()
  local p
  for p in "${corvane_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "error: these packages are missing and this user cannot install them: ${missing[*]}" >&2
      return 1
    fi
  fi
  "${sudo[@]}" apt-get update -qq || return 1
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" || return 1
}

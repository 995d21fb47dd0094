#!/usr/bin/env bash
# The Debian package, as .ci/run checks it: built from this tree with `dpkg-buildpackage -us -uc
# -b`, linted (lintian, appstreamcli, desktop-file-validate), its contents and its version
# checked. Under CI (CI=true), or when asked (CORVANE_PACKAGE_INSTALL=1), it is also installed
# with apt-get, checked where it landed, purged, and nothing of it may be left: that changes
# the machine, so it never happens otherwise. The .deb files stay in build/package/.
#
# Without the tools (tools/deps.sh: corvane_package_tools, and the build dependencies of
# debian/control) it says so in one line and does nothing; CI installs them.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh

install=${CORVANE_PACKAGE_INSTALL:-0}
[ "${CI:-}" = true ] && install=1

fail() {
  echo "check_package: $*" >&2
  exit 1
}
say() { echo "== $* (at ${SECONDS} s)"; }

if [ "${CI:-}" = true ]; then
  corvane_install_packages "${corvane_package_tools[@]}"
  if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
    corvane_as_root sudo "the package's build dependencies are missing" && \
      DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get build-dep -y -qq --no-install-recommends ./
  fi
fi
missing=()
for tool in dpkg-buildpackage dpkg-checkbuilddeps dh lintian appstreamcli desktop-file-validate; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  line="the package steps need ${missing[*]} (apt-get install ${corvane_package_tools[*]})"
  [ "$install" = 1 ] && fail "$line"
  echo "skipped: $line"
  exit 0
fi
if ! unmet=$(dpkg-checkbuilddeps 2>&1); then
  line="${unmet#dpkg-checkbuilddeps: error: } (apt-get build-dep ./)"
  [ "$install" = 1 ] && fail "$line"
  echo "skipped: $line"
  exit 0
fi

# The one version: CMake's project version, which the changelog must carry.
version=$(sed -n 's/^project(corvane VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
[ "$(dpkg-parsechangelog -S Version)" = "$version" ] ||
  fail "debian/changelog's version $(dpkg-parsechangelog -S Version) is not CMake's $version"
arch=$(dpkg-architecture -q DEB_HOST_ARCH)

# The build works on a copy of the tree (what git tracks, and new files it does not ignore):
# dpkg-buildpackage writes its results beside the source folder, and cleans it.
out=$PWD/build/package
rm -rf "$out"
src=$out/corvane-$version
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude=./build -cf - . | tar -xf - -C "$src"
fi

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
say "dpkg-buildpackage -us -uc -b (-j$jobs), log in build/package/build.log"
if ! (cd "$src" && dpkg-buildpackage -us -uc -b -j"$jobs") >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  fail "dpkg-buildpackage failed (build/package/build.log)"
fi
deb=$out/corvane_${version}_${arch}.deb
dbgsym=$out/corvane-dbgsym_${version}_${arch}.deb
for f in "$deb" "$dbgsym"; do
  [ -f "$f" ] || fail "dpkg-buildpackage made no ${f##*/}: $(cd "$out" && echo *.deb)"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"

say "lintian"
lintian --display-info --fail-on error,warning "$deb" "$dbgsym" || fail "lintian found errors or warnings"

# What the package holds. Every path is the install's (packaging/CMakeLists.txt), in the
# places Debian gives them; the udev rules in one of them only.
say "dpkg-deb -c ${deb##*/}"
dpkg-deb -c "$deb" | tee "$out/contents.txt"
awk '{ print $6 }' "$out/contents.txt" | sed 's|^\./|/|; s|/$||' >"$out/paths.txt"
id=com.tavrenn.corvane
for path in /usr/bin/corvane /usr/bin/corvane-sim \
  /usr/share/man/man1/corvane.1.gz /usr/share/man/man1/corvane-sim.1.gz \
  /usr/share/corvane/demo.pad /usr/lib/udev/rules.d/60-corvane.rules \
  /usr/lib/modules-load.d/corvane.conf /usr/lib/systemd/user/corvane.service \
  /usr/share/applications/corvane.desktop /usr/share/metainfo/$id.metainfo.xml \
  /usr/share/icons/hicolor/{64x64,128x128,256x256}/apps/corvane.png \
  /usr/share/doc/corvane/copyright; do
  grep -qxF "$path" "$out/paths.txt" || fail "the package has no $path"
done
[ "$(grep -c '/60-corvane\.rules$' "$out/paths.txt")" = 1 ] || fail "the udev rules are in more than one place"
if grep -E '^/(lib|etc)(/|$)|^/usr/share/systemd(/|$)' "$out/paths.txt"; then
  fail "the package installs the paths above, outside the places it should use"
fi

# The installed files as the package has them: the metainfo and the desktop entry validate, the
# entry names the package's icon, the unit and the entry start /usr/bin/corvane, and the command
# says the version.
x=$out/unpacked
dpkg-deb -x "$deb" "$x"
say "appstreamcli validate --no-net --strict --pedantic"
appstreamcli validate --no-net --strict --pedantic "$x/usr/share/metainfo/$id.metainfo.xml" ||
  fail "appstreamcli does not accept the metainfo"
say "desktop-file-validate"
desktop_out=$(desktop-file-validate "$x/usr/share/applications/corvane.desktop" 2>&1) &&
  [ -z "$desktop_out" ] || fail "desktop-file-validate: $desktop_out"
grep -qx 'Icon=corvane' "$x/usr/share/applications/corvane.desktop" || fail "the desktop entry's icon is not corvane"
grep -qx 'ExecStart=/usr/bin/corvane --com1 auto --display none' "$x/usr/lib/systemd/user/corvane.service" ||
  fail "the unit does not start /usr/bin/corvane"
[ "$("$x/usr/bin/corvane" --version)" = "corvane $version" ] || fail "the packaged corvane does not say version $version"
# The libraries loaded at run time are named by hand: each must be a package apt knows.
for name in $(dpkg-deb -f "$deb" Recommends | tr -d ' ' | tr ',' ' '); do
  dpkg-query -W "$name" >/dev/null 2>&1 || apt-cache show "$name" >/dev/null 2>&1 ||
    fail "Recommends names $name, which is no package here"
done

if [ "$install" != 1 ]; then
  echo "package checks passed; not installed (CI=true or CORVANE_PACKAGE_INSTALL=1 install it)"
  exit 0
fi

# Installed, checked, purged: the machine ends as it was.
corvane_as_root sudo "installing the package needs root or sudo"
status=$(dpkg-query -W -f='${Status}' corvane 2>/dev/null || true)
case $status in
"" | *" not-installed") ;;
*) fail "corvane is on this machine already ($status); this check installs and purges its own" ;;
esac
before_dirs=$out/existing-before.txt
while read -r path; do
  [ -e "$path" ] && echo "$path"
done <"$out/paths.txt" >"$before_dirs"
# The links of enabled user units, and debhelper's record of what it enabled (which an install
# adds to, with nothing enabled, and the purge takes back).
enabled_units() { find /etc/systemd/user 2>/dev/null | sort; }
user_units() { find /etc/systemd/user /var/lib/systemd/deb-systemd-user-helper-enabled 2>/dev/null | sort; }
enabled_before=$(enabled_units)
user_units_before=$(user_units)
installed=0
purge() {
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y -qq corvane >/dev/null
  installed=0
}
trap 'if [ "$installed" = 1 ]; then purge; fi' EXIT

say "apt-get install ./${deb#"$PWD"/}"
installed=1
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "./${deb#"$PWD"/}" >/dev/null
[ "$(/usr/bin/corvane --version)" = "corvane $version" ] || fail "/usr/bin/corvane --version does not say $version"
[ "$(dpkg-query -S /usr/bin/corvane)" = "corvane: /usr/bin/corvane" ] || fail "/usr/bin/corvane is not the package's"
runtime=$(mktemp -d)
verify=$(XDG_RUNTIME_DIR=$runtime systemd-analyze verify --user --man=no /usr/lib/systemd/user/corvane.service 2>&1) &&
  [ -z "$verify" ] || fail "systemd-analyze verify --user: $verify"
rm -rf "$runtime"
for path in /usr/lib/udev/rules.d/60-corvane.rules /usr/lib/modules-load.d/corvane.conf \
  /usr/share/metainfo/$id.metainfo.xml; do
  [ -f "$path" ] || fail "$path is not installed"
done
[ "$(enabled_units)" = "$enabled_before" ] ||
  fail "installing the package enabled the user service for every user: $(enabled_units)"
echo "installed: corvane --version, the unit, the rules and the metainfo are in place"

say "apt-get purge corvane"
purge
status=$(dpkg-query -W -f='${Status}' corvane 2>/dev/null || true)
case $status in
"" | *" not-installed") ;;
*) fail "corvane is not purged: $status" ;;
esac
left=()
while read -r path; do
  [ -e "$path" ] && ! grep -qxF "$path" "$before_dirs" && left+=("$path")
done <"$out/paths.txt"
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
[ "$(user_units)" = "$user_units_before" ] ||
  fail "the purge left a user unit's link or record: $(user_units)"
echo "purged: nothing of the package is left"

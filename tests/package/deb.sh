#!/usr/bin/env bash
# Builds the Debian packages from the build folder (cpack -G DEB) into a scratch folder and
# checks what each holds and needs with dpkg-deb -I and -c; then unpacks the runtime package
# and starts its programs from there.
#   deb.sh BUILD WORK designer|nodesigner
set -euo pipefail
build="$1"
work="$2"
designer="$3"
rm -rf "$work"
mkdir -p "$work"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack"
fi
runtime=$(ls "$work"/prjdaro_*.deb)
dev=$(ls "$work"/prjdaro-dev_*.deb)
field() { dpkg-deb -I "$1" | sed -n "s/^ $2: //p"; }
# The library's folder: Debian's multiarch one.
libdir="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
files() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|'; }
has() { grep -qx -- "$2" <<<"$1" || fail "$3 lacks $2"; }

# The station's package: libraries and programs, the Qt libraries they link and the SQLite
# driver they load at run time.
[[ "$(field "$runtime" Package)" == prjdaro ]] || fail "runtime package name"
version="$(field "$runtime" Version)"
depends="$(field "$runtime" Depends)"
echo "prjdaro $version Depends: $depends"
names="$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")"
for d in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6sql6 libqt6sql6-sqlite; do
    grep -qxF "$d" <<<"$names" || fail "prjdaro Depends lacks $d"
done
# Qt's PostgreSQL driver, for a station on a central server.
[[ "$(field "$runtime" Recommends)" == *libqt6sql6-psql* ]] || fail "prjdaro does not recommend libqt6sql6-psql"
runtime_files="$(files "$runtime")"
for f in /usr/bin/login-host /usr/bin/candidate-db "$libdir/libprjDaro.so.1" /usr/share/doc/prjdaro/copyright \
    /usr/share/doc/prjdaro/changelog.Debian.gz; do
    has "$runtime_files" "$f" prjdaro
done
if grep -E '/include/|/cmake/|/designer/|\.so$' <<<"$runtime_files"; then
    fail "prjdaro holds development files"
fi
# The core is inside libprjDaro and the programs, never a library of its own.
if grep -E 'libprjDaroCore' <<<"$runtime_files"; then
    fail "prjdaro holds a core library"
fi

# The developers' package: headers, CMake package, link names, Designer plugin; it needs the
# runtime of the same version and Qt's development files.
[[ "$(field "$dev" Package)" == prjdaro-dev ]] || fail "development package name"
dev_depends="$(field "$dev" Depends)"
echo "prjdaro-dev $(field "$dev" Version) Depends: $dev_depends"
grep -q "prjdaro (= $version)" <<<"$dev_depends" || fail "prjdaro-dev does not need prjdaro $version"
grep -q "qt6-base-dev" <<<"$dev_depends" || fail "prjdaro-dev does not need qt6-base-dev"
dev_files="$(files "$dev")"
for f in /usr/include/prjDaro/usrLogin.h /usr/include/prjDaro/MessageBox.h /usr/include/prjDaro/prjdaro_export.h \
    "$libdir/libprjDaro.so" "$libdir/cmake/prjDaro/prjDaroConfig.cmake" "$libdir/cmake/prjDaro/prjDaroTargets.cmake" \
    /usr/share/doc/prjdaro-dev/copyright; do
    has "$dev_files" "$f" prjdaro-dev
done
if [[ "$designer" == designer ]]; then
    grep -qE '^/usr/lib/.*qt6/plugins/designer/libprjDaroDesigner\.so$' <<<"$dev_files" \
        || fail "prjdaro-dev lacks the Qt Designer plugin"
fi
if grep -E '/bin/|\.so\.1' <<<"$dev_files"; then
    fail "prjdaro-dev holds runtime files"
fi

# Unpacked, the programs run on the package's own libraries.
dpkg-deb -x "$runtime" "$work/root"
loaded="$(ldd "$work/root/usr/bin/login-host" | sed -n 's/^\s*libprjDaro\.so\.1 => \(\S*\) .*/\1/p')"
[[ -n "$loaded" && "$(realpath "$loaded")" == "$(realpath "$work/root$libdir/libprjDaro.so.1")" ]] \
    || fail "login-host loads $loaded, not the packaged library"
"$work/root/usr/bin/login-host" --help | grep -q "usage: login-host" || fail "login-host --help"
# The library's package says it provides libprjDaro.so.1 and asks for ldconfig by a trigger; a
# host's own package, its dependencies worked out by dpkg-shlibdeps as Debian's tools do, then
# depends on prjdaro.
dpkg-deb -e "$runtime" "$work/control"
shlibs="$(cat "$work/control/shlibs" 2>/dev/null || true)"
[[ "$shlibs" == "libprjDaro 1 prjdaro (>= $version)" ]] || fail "prjdaro's shlibs: $shlibs"
grep -qx "activate-noawait ldconfig" "$work/control/triggers" || fail "prjdaro has no ldconfig trigger"
mkdir -p "$work/host/debian/prjdaro/DEBIAN" "$work/host/debian/host/DEBIAN" "$work/host/debian/host/usr/bin"
cp "$work/control/shlibs" "$work/host/debian/prjdaro/DEBIAN/"
cp -a "$work/root/usr" "$work/host/debian/prjdaro/"
cp "$work/root/usr/bin/login-host" "$work/host/debian/host/usr/bin/"
printf 'Source: host\n\nPackage: host\nArchitecture: any\n' >"$work/host/debian/control"
host_depends="$(cd "$work/host" && dpkg-shlibdeps -O "-ldebian/prjdaro$libdir" debian/host/usr/bin/login-host 2>"$work/shlibdeps.log")" \
    || fail "dpkg-shlibdeps: $(cat "$work/shlibdeps.log")"
echo "a host's package: $host_depends"
grep -q "prjdaro (>= $version)" <<<"$host_depends" || fail "a host's package does not depend on prjdaro"

# A station installs it as the README says; apt only simulates here.
apt-get install --simulate "$runtime" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log" >&2
    fail "apt-get cannot install $(basename "$runtime")"
}
grep -q "^Inst prjdaro " "$work/apt.log" || fail "apt-get would not install prjdaro"
echo "packages: $(basename "$runtime") $(basename "$dev")"

#!/bin/bash
# The check of another Linux processor: cross-builds TORVAL, upgrade,
# make_demo and every test for ARCH into build-ARCH/ with Debian's cross
# compiler (toolchain file cmake/TRIPLE.cmake), runs the tests under
# qemu-user, and for arm64 and armhf makes the .deb of that architecture in
# build-ARCH-package/ (tools/build_package.sh: hardened, lintian-clean) and
# runs the torval inside it under qemu-user.
# Installs what it needs on a Debian-like system (as root, or through sudo):
# the cross compiler, qemu-user and the target's libraries through multiarch.
# Every test runs under qemu-user, the terminal and board tests too. A test
# that skips itself here (where it cannot run under the emulator; in the
# native run a skip fails CI) is named with its reason, and listed in the
# summary, the last line printed. Exits non-zero on any failure.
#
#   tools/cross_check.sh arm64|armhf|s390x
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

arch=${1:-}
case "$arch" in
  arm64) triple=aarch64-linux-gnu qemu=qemu-aarch64 machine="ARM aarch64" deb=yes ;;
  armhf) triple=arm-linux-gnueabihf qemu=qemu-arm machine="ARM, EABI5" deb=yes ;;
  s390x) triple=s390x-linux-gnu qemu=qemu-s390x machine="MSB .*IBM S/390" deb=no ;;
  *)
    echo "usage: tools/cross_check.sh arm64|armhf|s390x" >&2
    exit 2
    ;;
esac
build=build-$arch
native_packages="cmake ninja-build pkg-config dpkg-dev file lintian qemu-user g++-$triple"
target_packages="libncurses-dev:$arch libgtest-dev:$arch libvterm-dev:$arch libstdc++6:$arch"

# The last line printed, on failure.
fail() {
  echo "cross-$arch: FAILED: $*"
  exit 1
}

if [ "$(id -u)" = 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root=sudo
else
  as_root=none
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
installed_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }
# The versions of PACKAGE (PACKAGE:ARCH for another architecture) that the
# archive offers, one a line.
offered_versions() { apt-cache madison "$1" 2>/dev/null | awk -F' *[|] *' '{ print $2 }'; }

# A package that is "Multi-Arch: same" must be of one version in every
# architecture it is installed for. Where the host's installed packages are
# older (or newer) than what the archive offers for ARCH, apt cannot find
# that version by itself, so each such package is named here for every
# architecture that has it, with a version that all of them are offered in:
# the host's own version where it can be had for all, else the newest that
# can. Prints the PACKAGE:ARCH=VERSION words for apt-get install.
matching_versions() {
  local native shared have offered
  native=$(dpkg --print-architecture)
  # The target's packages that the install brings in and that are
  # "Multi-Arch: same".
  shared=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances $target_packages 2>/dev/null | sed -n "s/^\([a-z0-9][a-z0-9.+-]*:$arch\)\$/\1/p" | sort -u |
    xargs -r apt-cache show 2>/dev/null | awk '/^Package:/ { p = $2 } /^Multi-Arch: same$/ { print p }' | sort -u)
  [ -n "$shared" ] || return 0
  # "PACKAGE ARCH VERSION" of each installed instance of them...
  have=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Architecture} ${Version}\n' $shared 2>/dev/null |
    awk '$1 == "ii" { print $2, $3, $4 }')
  # ... and of every version the archive offers for the target and for the
  # architectures they are installed for.
  offered=$({
    for p in $shared; do echo "$p:$arch"; done
    echo "$have" | awk 'NF { print $1 ":" $2 }'
  } | sort -u | xargs -r apt-cache madison 2>/dev/null |
    awk -F'|' '{ n = $1; sub(/:.*/, "", n); gsub(/ /, "", n); v = $2; gsub(/ /, "", v);
                 k = split($3, w, " "); print n, w[k - 1], v }')
  local p a v arches common want
  for p in $shared; do
    arches=$( (echo "$arch"; echo "$have" | awk -v p="$p" '$1 == p { print $2 }') | sort -u)
    [ "$(echo "$arches" | wc -l)" -gt 1 ] || continue
    common=$(echo "$offered" | awk -v p="$p" -v a="$arch" '$1 == p && $2 == a { print $3 }' | sort -u)
    for a in $arches; do
      v=$(echo "$offered" | awk -v p="$p" -v a="$a" '$1 == p && $2 == a { print $3 }' | sort -u)
      common=$(comm -12 <(echo "$common") <(echo "$v"))
    done
    [ -n "$common" ] || {
      echo "cross-$arch: no version of $p is offered for all of:" $arches >&2
      return 1
    }
    want=$(echo "$have" | awk -v p="$p" -v a="$native" '$1 == p && $2 == a { print $3 }')
    if ! echo "$common" | grep -qxF -- "$want"; then
      want=""
      for v in $common; do
        if [ -z "$want" ] || dpkg --compare-versions "$v" gt "$want"; then want=$v; fi
      done
    fi
    for a in $arches; do
      echo "$have" | grep -qxF -- "$p $a $want" || echo "$p:$a=$want"
    done
  done | while read -r word; do
    echo "$word"
    # A host package whose version changes takes along the host's packages
    # of the same source that depend on its old version exactly (libssl-dev
    # beside libssl3), so that apt need not remove them.
    case "$word" in "${word%%:*}:$native="*) ;; *) continue ;; esac
    local p=${word%%:*} to=${word#*=} from source q
    from=$(installed_version "$p:$native")
    source=$(dpkg-query -W -f='${source:Package}' "$p:$native")
    dpkg-query -W -f='${db:Status-Abbrev} ${Package}:${Architecture} ${source:Package} ${Version}\n' 2>/dev/null |
      awk -v s="$source" -v v="$from" -v p="$p:$native" -v n=":$native" \
        '$1 == "ii" && $3 == s && $4 == v && $2 != p && substr($2, length($2) - length(n) + 1) == n { print $2 }' |
      while read -r q; do
        dpkg-query -W -f='${Depends}, ${Pre-Depends},' "$q" | grep -qF -- "$p (= $from)," || continue
        offered_versions "$q" | grep -qxF -- "$to" && echo "$q=$to"
      done
  done
}

install_what_is_missing() {
  command -v dpkg-query >/dev/null 2>&1 || return 0
  local missing="" p update=no
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then update=yes; fi
  for p in $native_packages $target_packages; do installed "$p" || missing="$missing $p"; done
  [ -z "$missing" ] && [ "$update" = no ] && return 0
  if [ "$as_root" = none ]; then
    echo "please run as root, or install (after dpkg --add-architecture $arch):$missing" >&2
    return 1
  fi
  echo "installing:$missing"
  if [ "$update" = yes ]; then $as_root dpkg --add-architecture "$arch" || return 1; fi
  $as_root apt-get -o DPkg::Lock::Timeout=600 update -qq || return 1
  local matching
  matching=$(matching_versions) || return 1
  # Only the host's own packages that change are worth a line.
  local changed
  changed=$(echo "$matching" | grep -F ":$(dpkg --print-architecture)=")
  [ -z "$changed" ] || echo "host packages changed to the version of the target's:" $changed
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends --no-remove --allow-downgrades \
    $missing $matching >/dev/null
}

install_what_is_missing || fail "the packages could not be installed"
command -v "$qemu" >/dev/null 2>&1 || fail "$qemu is missing (Debian's qemu-user)"

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGYM_WERROR="${GYM_WERROR:-OFF}" >/dev/null || fail "cmake could not configure $build"
cmake --build "$build" || fail "the build failed"
for program in TORVAL upgrade make_demo tests/unit_tests; do
  file -b "$build/$program" | grep -q "$machine" || fail "$build/$program is not a $arch program: $(file -b "$build/$program")"
done
echo "built for $arch: $build/TORVAL $build/upgrade"

# Every test, each program under the emulator (the tests start the
# programs through tests/run-PROGRAM, which execs it).
log=$build/cross-tests.log
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$build" --output-on-failure -j "$jobs" >"$log" 2>&1
tests_status=$?
grep -E '^[0-9]+% tests passed|\*\*\*(Failed|Timeout|Exception)|^\s+[0-9]+ - ' "$log"
total=$(sed -n 's/^[0-9]*% tests passed, [0-9]* tests\? failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
failed=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\? failed out of [0-9]*$/\1/p' "$log" | tail -n 1)
[ -n "$total" ] || fail "ctest ran no tests, see $log"
# A test that skips itself under the emulator is listed with its reason.
skipped_names=$(sed -n 's/^\s*[0-9]* - \(.*[^ ]\) *(Skipped)$/\1/p' "$log" | sed 's/  # GetParam().*//')
skipped=0
for name in $skipped_names; do
  skipped=$((skipped + 1))
  reason=$(ctest --test-dir "$build" -R "^$(printf '%s' "$name" | sed 's/[][().*+?^$|\\/]/\\&/g')( |\$)" -V 2>/dev/null |
    sed -n '/Skipped$/{n;s/^[0-9]*: //p;q}')
  echo "skipped under $qemu: $name: ${reason:-no reason given}"
done
passed=$((total - failed - skipped))
[ "$tests_status" = 0 ] || [ "$failed" != 0 ] || failed=1

# The .deb of the target's architecture, and the programs in it run.
if [ "$deb" = yes ]; then
  tools/build_package.sh "$build-package" -DCMAKE_TOOLCHAIN_FILE="cmake/$triple.cmake" ||
    fail "the .deb could not be made"
  package=$(ls "$build-package"/torval_*_"$arch".deb 2>/dev/null) || fail "cpack made no torval_*_$arch.deb"
  [ "$(dpkg-deb -f "$package" Architecture)" = "$arch" ] || fail "the package is not for $arch"
  unpacked=$(mktemp -d)
  trap 'rm -rf "$unpacked"' EXIT
  dpkg-deb -x "$package" "$unpacked/root" || fail "dpkg-deb could not unpack $package"
  file -b "$unpacked/root/usr/bin/torval" | grep -q "$machine" || fail "the packaged torval is not a $arch program"
  mkdir "$unpacked/gym"
  version=$(cd "$unpacked/gym" && "$qemu" "$unpacked/root/usr/bin/torval" --version) ||
    fail "the packaged torval --version failed under $qemu"
  (cd "$unpacked/gym" && "$qemu" "$unpacked/root/usr/bin/torval" config dailyUses=7 >/dev/null &&
    [ "$("$qemu" "$unpacked/root/usr/bin/torval" config dailyUses)" = 7 ]) ||
    fail "the packaged torval config does not work under $qemu"
  echo "package: the packaged torval ran under $qemu: $version"
fi

summary="cross-$arch: $passed passed, $failed failed, $skipped skipped"
[ "$skipped" = 0 ] || summary="$summary ($(echo $skipped_names | sed 's/ /, /g'))"
echo "$summary"
[ "$failed" = 0 ] || exit 1

#!/bin/sh
# release.sh [--dirty]: the release from the checked-out commit, into dist/:
#
#   dist/telvbench-VERSION-win32.zip            the bench PC's zip
#   dist/telvbench-training-VERSION-win32.zip   the virtual unit for training
#   dist/telvbench_VERSION_amd64.deb            the Linux tool
#
# VERSION is TELV_VERSION_RELEASE of resources/version.h, the one source of
# the number; a tag vX.Y.Z on the commit must name the same version, and
# CHANGELOG.md must have its entry. Both builds are made afresh in folders
# of their own (build/release-windows, build/release-linux) with the
# windows and linux presets' tool chains and TELV_RELEASE=ON, and CPack
# packs them (cmake/Packaging.cmake).
#
# Reproducible: SOURCE_DATE_EPOCH is the commit's time, every packed entry
# gets that time and a fixed mode, the build folder's path is mapped out of
# the binaries (-ffile-prefix-map) and the Windows linker writes no time
# stamp, so a release of the same commit in another folder gives the same
# bytes. A tree with uncommitted changes is refused, since the release
# would not be the commit's; --dirty builds it anyway, for trying.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

dirty=0
case "${1:-}" in
    --dirty) dirty=1 ;;
    "") ;;
    *) echo "usage: scripts/release.sh [--dirty]" >&2; exit 2 ;;
esac

say() { printf 'release: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

version=$(sed -n 's/^#define TELV_VERSION_RELEASE "\([0-9.]*\)".*/\1/p' resources/version.h)
[ -n "$version" ] || die "resources/version.h defines no TELV_VERSION_RELEASE"

git rev-parse --verify -q HEAD >/dev/null || die "not a git checkout with a commit"
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    [ "$dirty" = 1 ] || die "the tree has uncommitted changes (commit them, or --dirty to try)"
    say "building a tree with uncommitted changes (--dirty): not a release of the commit"
fi
for tag in $(git tag --points-at HEAD 'v*'); do
    [ "$tag" = "v$version" ] || die "the commit is tagged $tag, but the tree's version is $version"
done
grep -q "^## \[$version\] - " CHANGELOG.md || die "CHANGELOG.md has no entry '## [$version] - DATE'"

SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
# The same texts whatever the caller's locale (help2man, the tools' --help).
export LC_ALL=C.UTF-8 TZ=UTC
unset LANG LANGUAGE
umask 022
say "telvbench $version from $(git rev-parse --short HEAD), SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH"

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 4 ] || jobs=4
# Paths of this tree become relative in the binaries and debug data.
prefix_map="-ffile-prefix-map=$root/=./ -ffile-prefix-map=$root=."

# Configures, builds and packs one preset's tool chain into build/release-NAME.
release_build() {
    preset="$1"
    dir="build/release-$preset"
    rm -rf "$dir"
    mkdir -p build
    say "building $preset in $dir"
    cmake --preset "$preset" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
        -DTELV_RELEASE=ON -DTELV_TESTS=OFF -DTELV_BENCH=OFF >"$dir.configure.log" 2>&1 ||
        { cat "$dir.configure.log" >&2; die "configuring $preset failed"; }
    cmake --build "$dir" -j"$jobs" >"$dir.build.log" 2>&1 ||
        { tail -n 40 "$dir.build.log" >&2; die "building $preset failed"; }
    (cd "$dir" && cpack >cpack.log 2>&1) ||
        { cat "$dir/cpack.log" >&2; die "packing $preset failed"; }
}

CFLAGS="$prefix_map" CXXFLAGS="$prefix_map" LDFLAGS="-Wl,--no-insert-timestamp" \
    release_build windows
CFLAGS="$prefix_map -D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
CXXFLAGS="$prefix_map -D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
LDFLAGS="-Wl,-z,relro -Wl,-z,now" \
    release_build linux

rm -rf dist
mkdir dist
for f in "build/release-windows/packages/telvbench-$version-win32.zip" \
         "build/release-windows/packages/telvbench-training-$version-win32.zip" \
         "build/release-linux/packages/telvbench_${version}_amd64.deb"; do
    [ -f "$f" ] || die "CPack made no $f"
    cp "$f" dist/
done
(cd dist && sha256sum -- *) >&2
say "done: $(ls dist | tr '\n' ' ')"

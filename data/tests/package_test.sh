#!/usr/bin/env bash
# Checks a built Debian package without installing it: lintian reports no error, the desktop
# entry and the AppStream metainfo validate, it holds exactly the files of package-contents.txt,
# its programs are stripped and answer --version, its dependencies were computed.
set -euo pipefail
deb="$1"
version="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d /tmp/qq-package-XXXXXX)"
trap 'rm -rf "$work"' EXIT

[[ "$(dpkg-deb --field "$deb" Package)" == quirebox-query ]] || fail "another package name"
[[ "$(dpkg-deb --field "$deb" Version)" == "$version" ]] || fail "not version $version"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libsdl2 libstdc++6 libicu zlib1g libgl1 libegl1; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

dpkg-deb --contents "$deb" | awk '{print $NF}' | grep -v '/$' | sort >"$work/contents"
if ! diff -u "$here/package-contents.txt" "$work/contents"; then
  fail "the package holds other files than package-contents.txt lists"
fi

lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || {
  cat "$work/lintian" >&2
  fail "lintian reports errors"
}
if [[ -s "$work/lintian" ]]; then
  echo "lintian, no errors:"
  cat "$work/lintian"
fi

root="$work/root"
dpkg-deb --extract "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/quirebox-query.desktop" ||
  fail "desktop-file-validate"
grep -qx 'MimeType=inode/directory;application/x-quirebox;' \
  "$root/usr/share/applications/quirebox-query.desktop" ||
  fail "the desktop entry is not offered for folders and containers"
metainfo="$root/usr/share/metainfo/org.quirebox.query.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
zcat "$root/usr/share/doc/quirebox-query/changelog.gz" | head -n1 | grep -qF "quirebox-query ($version)" ||
  fail "the changelog's newest entry is not $version"

for program in quirebox-query boxql; do
  binary="$root/usr/bin/$program"
  if readelf --sections "$binary" | grep -qE '\.symtab|\.debug_'; then
    fail "$program is not stripped"
  fi
  [[ "$("$binary" --version)" == "$program $version" ]] || fail "$program --version"
done
python3 - "$root/usr/share/icons/hicolor" <<'PY' || fail "an icon PNG has the wrong size"
import struct, sys
for size in (48, 128):
    with open(f"{sys.argv[1]}/{size}x{size}/apps/quirebox-query.png", "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    assert struct.unpack(">II", head[16:24]) == (size, size), (size, head[16:24])
PY
echo "package $(basename "$deb") checked"

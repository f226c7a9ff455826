#!/usr/bin/env bash
# Builds the Debian package from a host build tree (configured with TEV_STUB)
# and checks it: its fields and contents, then tev run from the unpacked
# package (into a scratch folder; nothing is installed on this machine) makes
# an installer with no flag, which runs silently under Wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/host}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

rm -f "$build"/tevsfx_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tevsfx_*.deb)
echo "check-package: $deb"

dpkg-deb --field "$deb" Package Version Depends Description >"$scratch/fields"
cat "$scratch/fields"
grep -q '^Package: tevsfx$' "$scratch/fields" || fail "wrong package name"
grep -q '^Depends: .*libc6' "$scratch/fields" || fail "no dependencies"
dpkg-deb --contents "$deb" | awk '{ print $NF }' >"$scratch/contents"
for path in ./usr/bin/tev ./usr/share/tevsfx/tevsfx.exe ./usr/share/man/man1/tev.1.gz \
  ./usr/share/tevsfx/translations/{de,ru,he}.txt; do
  grep -qx -- "$path" "$scratch/contents" || fail "$path is not in the package"
done

dpkg-deb -x "$deb" "$scratch/root"
tev=$scratch/root/usr/bin/tev
"$tev" --version | grep -q "^stub: $scratch/root/usr/share/tevsfx/tevsfx.exe (version [0-9.]*, installed with tev)$" ||
  fail "the packaged tev does not find the packaged stub"

cp -r "$root/examples/hello/files" "$scratch/dist"
cp "$root/examples/hello/script.txt" "$scratch/script.txt"
(cd "$scratch" && env -u TEV_SFX_STUB "$tev" sfx --strict --script script.txt -C dist setup.exe .)
(cd "$scratch" && xvfb-run -a bash "$root/scripts/wine-run.sh" setup.exe -s) || fail "setup.exe -s failed under Wine"
(cd "$scratch" && env -u TEV_SFX_STUB "$tev" sfx --lang de -C dist setup-de.exe . && "$tev" l setup-de.exe) |
  grep -q "messages area: Deutsch" || fail "the packaged tev does not find the packaged translations"
diff -r "$scratch/dist" "$scratch/hello-demo" || fail "the installer did not extract exactly the packed files"
echo "check-package: the package installs a tev that makes working installers"

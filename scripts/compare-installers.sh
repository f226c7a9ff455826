#!/usr/bin/env bash
# Installs one tree of many small files from a self-extractor of ours and
# from an installer of the peer installer builder in Debian (NSIS, solid
# LZMA), several times each, in turn, silent, into an emptied folder; prints
# the sizes, the median times and their ratio. By hand; needs `nsis` and the
# built tev and stub (scripts/demo.sh or the README's build steps).
#   scripts/compare-installers.sh [TREE] [RUNS]
# Without TREE, 6,602 small text files from the machine's headers, CMake
# modules and Perl modules are copied into a scratch tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:-}
runs=${2:-5}
tev=${TEV:-$root/build/host/tev}
stub=${TEV_STUB:-$root/build/mingw/tevsfx.exe}
command -v makensis >/dev/null || { echo "compare-installers: makensis is missing (apt-get install nsis)" >&2; exit 2; }
[ -x "$tev" ] && [ -f "$stub" ] || { echo "compare-installers: build tev and the stub first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tev-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
export DISPLAY=${DISPLAY:-}
if [ -z "$DISPLAY" ]; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$work/display")"
fi

if [ -z "$tree" ]; then
  tree=$work/tree
  mkdir -p "$tree"
  (for d in /usr/include /usr/share/cmake-*/Modules /usr/share/perl/5.*; do
     [ -d "$d" ] && find "$d" -type f -size -64k \( -name '*.h' -o -name '*.hpp' -o -name '*.cmake' -o -name '*.pm' \)
   done) | head -n 6602 | while read -r file; do
    mkdir -p "$tree$(dirname "$file")"
    cp "$file" "$tree$file"
  done
fi
files=$(find "$tree" -type f | wc -l)
bytes=$(du -sb "$tree" | cut -f1)
echo "tree: $files files, $bytes bytes"

(cd "$tree" && "$tev" sfx -y -s --stub "$stub" "$work/ours.exe" . >/dev/null)
cat >"$work/peer.nsi" <<NSI
Name "compare"
OutFile "$work/peer.exe"
SetCompressor /SOLID lzma
RequestExecutionLevel user
InstallDir "\$TEMP\\compare"
SilentInstall silent
Section
  SetOutPath \$INSTDIR
  File /r "$tree/*"
SectionEnd
NSI
makensis -V1 "$work/peer.nsi" >/dev/null
printf '%-10s %12s\n' installer bytes
printf '%-10s %12s\n' ours "$(stat -c %s "$work/ours.exe")" peer "$(stat -c %s "$work/peer.exe")"

dest=$work/dest
windest="Z:$(echo "$dest" | tr / '\\')"
timed() {  # seconds for one silent install into an emptied folder
  rm -rf "$dest" && mkdir -p "$dest"
  local start end
  start=$(date +%s.%N)
  if [ "$1" = ours ]; then
    (cd "$dest" && bash "$root/scripts/wine-run.sh" "$work/ours.exe" -s >/dev/null 2>&1)
  else
    bash "$root/scripts/wine-run.sh" "$work/peer.exe" /S "/D=$windest" >/dev/null 2>&1
  fi
  end=$(date +%s.%N)
  local got
  got=$(find "$dest" -type f | wc -l)
  [ "$got" -eq "$files" ] || { echo "compare-installers: $1 installed $got of $files files" >&2; exit 1; }
  echo "$end - $start" | bc
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

bash "$root/scripts/wine-run.sh" cmd /c exit >/dev/null 2>&1 || true  # start Wine's server once
: >"$work/ours.times"
: >"$work/peer.times"
for run in $(seq "$runs"); do
  t=$(timed ours); echo "$t" >>"$work/ours.times"
  u=$(timed peer); echo "$u" >>"$work/peer.times"
  printf 'run %d: ours %.2f s, peer %.2f s\n' "$run" "$t" "$u"
done
ours=$(median <"$work/ours.times")
peer=$(median <"$work/peer.times")
printf 'median: ours %.2f s, peer %.2f s, ours/peer %.2f\n' "$ours" "$peer" "$(echo "$ours / $peer" | bc -l)"

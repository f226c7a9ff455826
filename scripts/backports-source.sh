#!/usr/bin/env bash
# Prints an apt source (deb822) for the backports suite of this Debian
# release, on the same mirrors the machine already uses for its main suite,
# so a company mirror or a local cache keeps working.
# Usage: backports-source.sh [APT_CONFIG_DIR [CODENAME]]
set -euo pipefail
apt_dir=${1:-/etc/apt}
codename=${2:-$(. /etc/os-release && echo "${VERSION_CODENAME:?}")}

main_suite_uris() {
  # One-line form: deb [options] URI SUITE COMPONENTS...
  local f
  for f in "$apt_dir/sources.list" "$apt_dir"/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -E 's/#.*//; s/\[[^]]*\]//' "$f" | awk -v s="$codename" '$1 == "deb" && $3 == s { print $2 }'
  done
  # deb822 form: one paragraph per source.
  for f in "$apt_dir"/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    case "$f" in */tevsfx-backports.sources) continue ;; esac
    awk -v s="$codename" '
      function flush(   i, n, u, t, ok) {
        if (uris != "" && enabled != "no") {
          n = split(types, t, /[ \t]+/); ok = 0
          for (i = 1; i <= n; i++) if (t[i] == "deb") ok = 1
          n = split(suites, t, /[ \t]+/); m = 0
          for (i = 1; i <= n; i++) if (t[i] == s) m = 1
          if (ok && m) { n = split(uris, u, /[ \t]+/); for (i = 1; i <= n; i++) if (u[i] != "") print u[i] }
        }
        uris = ""; suites = ""; types = ""; enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "uris:"    { sub(/^[^:]*:[ \t]*/, ""); uris = $0; next }
      tolower($1) == "suites:"  { sub(/^[^:]*:[ \t]*/, ""); suites = $0; next }
      tolower($1) == "types:"   { sub(/^[^:]*:[ \t]*/, ""); types = $0; next }
      tolower($1) == "enabled:" { sub(/^[^:]*:[ \t]*/, ""); enabled = tolower($0); next }
      END { flush() }' "$f"
  done
}

uris=$(main_suite_uris | awk '!seen[$0]++' | paste -sd' ' -)
if [ -z "$uris" ]; then
  echo "backports-source: no configured source for the suite $codename" >&2
  exit 1
fi
echo "Types: deb"
echo "URIs: $uris"
echo "Suites: $codename-backports"
echo "Components: main"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
if [ -f "$keyring" ]; then echo "Signed-By: $keyring"; fi

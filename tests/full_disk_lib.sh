# Sourced by the full-disk tests of tev x and of the stub (each has `fail`):
# sixty small files, too many for a 256k disk, and the check of what a
# cancelled run leaves of them.

# make_small_files FOLDER
make_small_files() {
  mkdir -p "$1"
  for i in $(seq -w 0 59); do head -c 8000 /dev/urandom >"$1/s$i.bin"; done
}

# check_cut_at_full_disk SOURCE DEST: the files before the one that met the
# full disk are whole; that one and those after it are gone.
check_cut_at_full_disk() {
  local present
  present=$(find "$2" -type f | wc -l)
  [ "$present" -gt 0 ] && [ "$present" -lt 60 ] || fail "$present of 60 small files on the 256k disk"
  for i in $(seq -w 0 59); do
    if [ "$((10#$i))" -lt "$present" ]; then
      cmp -s "$1/s$i.bin" "$2/s$i.bin" || fail "s$i.bin, before the full disk, is not whole"
    else
      [ ! -e "$2/s$i.bin" ] || fail "s$i.bin, from the full disk on, was left"
    fi
  done
}

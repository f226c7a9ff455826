#!/usr/bin/env bash
# Makes 32-bit Linux programs (Wine's i386 loader) runnable. Where the kernel
# runs them natively nothing is done; otherwise qemu-user's binfmt handler
# is registered (needs root, as the set-up scripts are).
set -u
probe=/usr/lib/wine/wine
[ -x "$probe" ] || exit 0
if "$probe" --version >/dev/null 2>&1; then exit 0; fi
qemu=/usr/bin/qemu-i386-static
[ -x "$qemu" ] || { echo "enable-i386: qemu-user-static is missing" >&2; exit 1; }
binfmt=/proc/sys/fs/binfmt_misc
[ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" || exit 1
if [ ! -e "$binfmt/qemu-i386" ]; then
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf ':qemu-i386:M::%s:%s:%s:F' "$magic" "$mask" "$qemu" > "$binfmt/register" || exit 1
fi
"$probe" --version >/dev/null 2>&1 || { echo "enable-i386: 32-bit programs still cannot run" >&2; exit 1; }

#!/usr/bin/env bash
# Writes board-memory.img: a 128 KiB full memory image of a board (physical addresses 0x00000 to
# 0x1FFFF) that holds a driver image at logical 0xE000 of page 0x10, that is at physical 0x1E000.
# Everything else is erased memory (0xFF). `carvimg board-memory.img 10 out.bin` cuts it out.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")"

memory_bytes=$((0x20000))
image_start=$((0x10 * 4096 + 0xE000))

erased() { head -c "$1" /dev/zero | tr '\0' '\377'; }

# The driver image: one Ethernet driver of vendor 3, version 1.2, compiled for page 0x10.
driver_image() {
    printf '\x01\x00\x01\x00\x10\x00'                 # version 1, driver count 1, table xpc 0x10
    printf '\x01\x00\x12\x03\x10\x00'                 # device type 1, driver version 0x0312, page 0x10
    printf '\xa6\xe0\x00\x00\xc0\xe0'                 # pld_init 0xe0a6, no pld_open, pld_ioctl 0xe0c0
    head -c 8 /dev/zero                               # no pld_tick, pld_write, pld_read, pld_close
    head -c 140 /dev/zero                             # room for records 2 to 8, unused
    printf '\xcd\xb0\xe0\xcd\x00\x01\xed\x45'         # 0xe0a6 pld_init: CALL e0b0, CALL 0100, LRET
    printf '\x00\x00'                                 # gap
    printf '\x3e\x05\xc9'                             # 0xe0b0 internal function, RET
    erased 13                                         # gap
    printf '\xaf\xc9'                                 # 0xe0c0 pld_ioctl, RET
}

{
    erased "$image_start"
    driver_image
} >board-memory.img.tmp
size=$(stat -c %s board-memory.img.tmp)
erased $((memory_bytes - size)) >>board-memory.img.tmp
mv board-memory.img.tmp board-memory.img

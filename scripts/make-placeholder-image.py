#!/usr/bin/env python3
"""Generate the placeholder countermeasure image in data/.

The real countermeasure payload is not part of this source tree. The tool
carries this stand-in instead: 131072 bytes, a readable header naming it a
placeholder, then a fixed pseudo-random fill. Two fix-up bytes inside the
header are chosen so that the image checksum (the 256 payload blocks followed
by the 512 zero bytes of the terminator block) equals IMAGE_CHECKSUM.

The output depends on nothing but this script, so running it again always
gives the same bytes.

Usage:
  make-placeholder-image.py [--output FILE]   write the placeholder
  make-placeholder-image.py --check FILE      exit 0 when FILE is exactly the
                                              placeholder, 1 when it differs,
                                              77 when FILE is another payload
  make-placeholder-image.py --checksum FILE   print the image checksum of a
                                              131072-byte payload FILE
"""

import argparse
import os
import sys

IMAGE_SIZE = 131072          # 256 blocks of 512 bytes
BLOCK_SIZE = 512
TERMINATOR = bytes(BLOCK_SIZE)  # the empty block 257, all zero, also summed
IMAGE_CHECKSUM = 0x8630      # must match IMAGE_CHECKSUM in transfer/image_store.h

POLY = 0x8005                # x^16 + x^15 + x^2 + 1
HEADER_SIZE = 512           # the whole first block
FIXUP_OFFSET = 510          # two bytes, big-endian, last two of the header
FILL_SEED = 0x5170C0DE

MAGIC = b"QTN5570 COUNTERMEASURE IMAGE - PLACEHOLDER\n"
HEADER_TEXT = MAGIC + (
    b"Not a BootROM image: a stand-in for the countermeasure payload,\n"
    b"which is not part of this source tree. Never write it to a router.\n"
    b"Header, then a fixed pseudo-random fill; bytes 510-511 set the\n"
    b"image checksum to 0x8630.\n"
)

EXIT_OTHER_PAYLOAD = 77

DEFAULT_OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                              os.pardir, "data", "countermeasure_image.bin")


def make_table():
    table = []
    for i in range(256):
        r = i << 8
        for _ in range(8):
            r = ((r << 1) ^ POLY) if r & 0x8000 else (r << 1)
            r &= 0xFFFF
        table.append(r)
    return table


TABLE = make_table()


def image_checksum(payload):
    """The checksum the tool computes: every data byte of the 257 blocks."""
    r = 0
    for data in (payload, TERMINATOR):
        for b in data:
            r = ((r & 0xFF) << 8) ^ TABLE[r >> 8] ^ b
    return r


def polymulmod(a, b):
    """a * b modulo POLY (with its x^16 term), over GF(2)."""
    r = 0
    while b:
        if b & 1:
            r ^= a
        b >>= 1
        a <<= 1
        if a & 0x10000:
            a ^= 0x10000 | POLY
    return r


def polypowx(n):
    """x^n modulo POLY."""
    result, base = 1, 2
    while n:
        if n & 1:
            result = polymulmod(result, base)
        base = polymulmod(base, base)
        n >>= 1
    return result


def fill(length, seed):
    """xorshift32, four bytes per step, little-endian."""
    out = bytearray()
    x = seed
    while len(out) < length:
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out += x.to_bytes(4, "little")
    return bytes(out[:length])


def make_placeholder():
    if len(HEADER_TEXT) > FIXUP_OFFSET:
        raise SystemExit("header text overlaps the fix-up bytes")
    image = bytearray(HEADER_TEXT.ljust(HEADER_SIZE, b"\0"))
    image += fill(IMAGE_SIZE - HEADER_SIZE, FILL_SEED)

    # The checksum is the message's remainder modulo POLY, so it is linear in
    # the message bits: the two fix-up bytes v add v * x^(8 * bytes after them).
    base = image_checksum(image)
    after = IMAGE_SIZE + BLOCK_SIZE - (FIXUP_OFFSET + 2)
    shift = polypowx(8 * after)
    basis = [polymulmod(1 << k, shift) for k in range(16)]
    wanted = base ^ IMAGE_CHECKSUM
    for v in range(0x10000):
        c = 0
        for k in range(16):
            if v >> k & 1:
                c ^= basis[k]
        if c == wanted:
            break
    else:
        raise SystemExit("no fix-up value reaches the checksum")
    image[FIXUP_OFFSET:FIXUP_OFFSET + 2] = v.to_bytes(2, "big")

    got = image_checksum(image)
    if got != IMAGE_CHECKSUM:
        raise SystemExit(f"fix-up failed: checksum 0x{got:04X}")
    return bytes(image)


def read_payload(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) != IMAGE_SIZE:
        raise SystemExit(f"{path}: {len(data)} bytes, the image must be {IMAGE_SIZE}")
    return data


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--output", default=DEFAULT_OUTPUT)
    group.add_argument("--check", metavar="FILE")
    group.add_argument("--checksum", metavar="FILE")
    args = parser.parse_args()

    if args.checksum:
        print(f"0x{image_checksum(read_payload(args.checksum)):04X}")
        return 0

    placeholder = make_placeholder()

    if args.check:
        with open(args.check, "rb") as f:
            data = f.read()
        if not data.startswith(MAGIC):
            print(f"{args.check}: not the placeholder; nothing to compare")
            return EXIT_OTHER_PAYLOAD
        if data != placeholder:
            print(f"{args.check}: differs from the generated placeholder")
            return 1
        print(f"{args.check}: identical to the generated placeholder")
        return 0

    with open(args.output, "wb") as f:
        f.write(placeholder)
    print(f"wrote {os.path.normpath(args.output)}: {IMAGE_SIZE} bytes, "
          f"checksum 0x{IMAGE_CHECKSUM:04X}, fix-up "
          f"{placeholder[FIXUP_OFFSET]:02X} {placeholder[FIXUP_OFFSET + 1]:02X}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

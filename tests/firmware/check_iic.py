#!/usr/bin/env python3
"""Reads the firmware's C2 EEPROM image back and compares it with its Intel HEX RAM image.

Checks the header (0xC2, the IDs given, little-endian), that every record holds 1 to 1023 bytes
inside the FX2LP's 16 KB of code RAM, that the image ends with exactly the record 80 01 E6 00 00
(CPUCS = 0: the 8051 starts), and that the records carry the RAM image's bytes, no more, no less.
"""
import argparse
import sys


def ihx_bytes(path):
    memory = {}
    with open(path, encoding="ascii") as lines:
        for line in lines:
            line = line.strip()
            if not line:
                continue
            record = bytes.fromhex(line[1:])
            if record[3] == 0x01:
                break
            assert record[3] == 0x00, f"unexpected record type in {line}"
            address = (record[1] << 8) | record[2]
            for offset, byte in enumerate(record[4:4 + record[0]]):
                memory[address + offset] = byte
    return memory


def iic_faults(image, vid, pid, ram):
    faults = []
    if image[:1] != b"\xC2":
        faults.append(f"first byte {image[:1].hex()}, not c2")
    if image[1:5] != vid.to_bytes(2, "little") + pid.to_bytes(2, "little"):
        faults.append(f"IDs {image[1:5].hex(' ')}, expected {vid:04X}:{pid:04X} little-endian")
    at = 8
    loaded = {}
    while True:
        if at + 4 > len(image):
            faults.append("no end record")
            break
        length = (image[at] << 8) | image[at + 1]
        address = (image[at + 2] << 8) | image[at + 3]
        if length & 0x8000:
            if image[at:] != bytes([0x80, 0x01, 0xE6, 0x00, 0x00]):
                faults.append(f"end record {image[at:].hex(' ')}")
            break
        if not 1 <= length <= 1023:
            faults.append(f"record at 0x{address:04X} of {length} bytes")
        if address + length > 0x4000:
            faults.append(f"record at 0x{address:04X} of {length} bytes ends past 16 KB")
        for offset, byte in enumerate(image[at + 4:at + 4 + length]):
            if address + offset in loaded:
                faults.append(f"0x{address + offset:04X} loaded twice")
            loaded[address + offset] = byte
        at += 4 + length
    if loaded != ram:
        missing = sorted(set(ram) - set(loaded))
        extra = sorted(set(loaded) - set(ram))
        wrong = sorted(a for a in set(ram) & set(loaded) if ram[a] != loaded[a])
        faults.append(f"records differ from the RAM image: {len(missing)} bytes missing, "
                      f"{len(extra)} extra, {len(wrong)} different")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vid", type=lambda v: int(v, 0), required=True)
    parser.add_argument("--pid", type=lambda v: int(v, 0), required=True)
    parser.add_argument("ihx")
    parser.add_argument("iic")
    args = parser.parse_args()
    ram = ihx_bytes(args.ihx)
    with open(args.iic, "rb") as image:
        faults = iic_faults(image.read(), args.vid, args.pid, ram)
    for fault in faults:
        print("FAIL:", fault)
    if not faults:
        print(f"iic: {len(ram)} bytes in records of at most 1023, end record in place")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

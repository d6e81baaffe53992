#!/usr/bin/env python3
"""Writes get_id.trace: what the host sends from the window's start-up through one GET ID.

The bits below are the system's ISSP vectors written out by hand, one vector per string (kind,
address, data, tail); the requests follow the order of start-up, target access, launch, send,
wait-and-poll and read exchange, with the board answering every poll at once.
Only what the host decides is written: direction, request, value, index, length and the bytes it
sends. Run it from this folder: ./make_get_id_trace.py > get_id.trace
"""

INIT1 = """110 01010000 00000000 000
000 00000000 00000000 000
000 00000000 00000000 000
100 01111011 00100000 000
110 11110111 00000000 000
110 11110110 00001000 000
100 11111000 00111010 000
100 11111001 00001011 000
110 11110101 00000000 000
110 11110100 00000011 000
100 11111011 00100000 000
110 11111001 00110000 000
110 11111010 01000000 000
110 11110000 00001000 000
110 11111000 00000000 000
110 11111111 00010010 000"""

INIT2 = """110 11110111 00000000 000
110 11110110 00001000 000
100 11111000 00111010 000
100 11111001 00001011 000
110 11110101 00000000 000
110 11110100 00000011 000
100 11111011 00100000 000
110 11111001 00110000 000
110 11111010 01000000 000
100 11111010 00000001 000
110 11110000 00000110 000
110 11111000 00000000 000
110 11111111 00010010 000"""

INIT3 = """110 11110111 00000000 000
110 11110100 00000011 000
110 11110101 00000000 000
110 11110110 00001000 000
110 11111000 01010001 000
110 11111001 11111000 000
110 11111010 00110000 000
110 11111111 00010010 000
000 00000000 00000000 000
110 11110111 00000000 000
110 11110100 00000011 000
110 11110101 00000000 000
110 11110110 00001000 000
110 11111000 01100000 000
110 11111001 11101010 000
110 11111010 00110000 000
110 11110111 00010000 000
110 11111111 00010010 000
000 00000000 00000000 000"""

ID_SETUP = """110 11110111 00000000 000
110 11110110 00001000 000
100 11111000 00111010 000
100 11111001 00001011 000
110 11110101 00000000 000
110 11110100 00000011 000
100 11111011 00100000 000
110 11111001 00110000 000
110 11111010 01000000 000
100 11111010 00000000 000
110 11110000 00000110 000
110 11111000 00000000 000
110 11111111 00010010 000"""

READ_F8 = "101 11111000"
READ_F9 = "101 11111001"
ZEROS = "0" * 440

SLOT1 = "01 0F C0 AE 3F 00 00 00 01 02 02 02 05 00 00 00 3E 3E 3F 3E 3E 00 00 00 " \
        "00 00 00 00 00 00 00 00"
SLOT3 = "06 05 18 06 05 1E 06 00 00 00 01 00 00 01 00 00 3E 3F 3F 3E 3F 3F 3E 00 " \
        "00 00 09 00 00 09 00 00"
SLOT0 = "C0 BE 3F 00 00 00 00 00 00 02 01 00 00 00 00 00 3E 3F 3F 3E 3E 3E 3E 00 " \
        "00 00 00 00 00 00 00 00"


def wire(bits):
    """One little-endian 16-bit word per bit: the bit in the low byte, 0 in the high byte."""
    out = []
    for bit in bits.replace(" ", "").replace("\n", ""):
        out += [int(bit), 0]
    return out


def hexbytes(data):
    return "".join(" %02X" % b for b in data)


lines = []


def ctrl_in(request, value, index, length=2):
    lines.append("ctrl in req=%02X val=%04X idx=%04X len=%d" % (request, value, index, length))


def ctrl_out(request, value, index, data):
    lines.append("ctrl out req=%02X val=%04X idx=%04X len=%d%s"
                 % (request, value, index, len(data), hexbytes(data)))


def bulk_out(data):
    lines.append("bulk out pipe=2 len=%d%s" % (len(data), hexbytes(data)))


def port0(value):
    ctrl_in(0x02, value, 0)


def poll():
    ctrl_in(0x03, 0, 5)


def send(bits, launch=False):
    data = wire(bits)
    if launch:
        port0(0x04)
        port0(0x06)
    ctrl_in(0x02, 0x3E, 5)             # GPIF address/control setting
    ctrl_in(0x10, len(data) // 2, 0)   # trigger: one word per bit
    bulk_out(data[:44])
    if launch:
        port0(0x00)
    if len(data) > 44:
        bulk_out(data[44:])
    poll()


def wait_and_poll():
    ctrl_in(0x08, 0, 0, 0)             # single write, no data stage
    poll()


def read_exchange(header):
    send(header)
    ctrl_in(0x12, 12, 0)               # clock in 12 words
    lines.append("bulk in pipe=3 len=24")


# Start-up.
lines.append("open Ezusb-0")
ctrl_in(0x00, 0x8955, 0)
port0(0x0C)
port0(0x0F)
port0(0x08)
ctrl_in(0x02, 0x00, 5)
ctrl_out(0x05, 0, 1, [int(b, 16) for b in SLOT1.split()])
ctrl_out(0x05, 0, 3, [int(b, 16) for b in SLOT3.split()])
ctrl_out(0x05, 0, 0, [int(b, 16) for b in SLOT0.split()])

# GET ID: target access, 440 zero bits, the initialisation, the ID, end of target access.
port0(0x00)
send(ZEROS)
send(INIT1, launch=True)
wait_and_poll()
send(ZEROS)
send(INIT2)
wait_and_poll()
send(ZEROS)
send(INIT3)
send(ID_SETUP)
wait_and_poll()
send(ZEROS)
read_exchange(READ_F8)
read_exchange(READ_F9)
port0(0x08)

print("\n".join(lines))

#!/usr/bin/env python3
"""Runs the SDCC-built firmware in the 8051 simulator s51 through the host's start-up requests.

The script plays the FX2's USB core: it puts each SETUP packet into SETUPDAT and sets
USBIRQ.SUDAV, stops at the firmware's writes of USBIRQ (write 1 to clear), EP0BCL (an IN packet
sent, or EP0 armed for an OUT data stage, which it then fills) and EP0CS (the end of the request:
acknowledged or stalled). The FX2's registers are plain bytes in s51's XDATA, which starts out
filled with noise here, so the firmware must set up everything it reads. Afterwards it checks the
answers and the registers and waveform memory the requests leave. Exit status 0 when all match.

The simulator (ucsim 0.6's s51 or 0.8's ucsim_51) is driven through its TCP console, each batch of
commands run from a file by `exec`; it listens on every interface, so it is ended as soon as the
check is over.
"""
import argparse
import json
import os
import random
import re
import socket
import subprocess
import sys
import tempfile
import time

# FX2 registers (XDATA) and SFRs the check uses.
WAVEDATA = 0xE400
CPUCS, IFCONFIG, REVCTL = 0xE600, 0xE601, 0xE60B
EP1OUTCFG, EP1INCFG, EP2CFG, EP4CFG, EP6CFG, EP8CFG = range(0xE610, 0xE616)
EP2FIFOCFG, EP6FIFOCFG = 0xE618, 0xE61A
EP6AUTOINLENH, EP6AUTOINLENL = 0xE624, 0xE625
USBIRQ, USBCS = 0xE65D, 0xE680
EP0BCH, EP0BCL, EP0CS = 0xE68A, 0xE68B, 0xE6A0
SETUPDAT = 0xE6B8
GPIFWFSELECT, GPIFIDLECS, GPIFIDLECTL, GPIFCTLCFG = 0xE6C0, 0xE6C1, 0xE6C2, 0xE6C3
GPIFREADYCFG = 0xE6F3
EP0BUF = 0xE740
IOA, OEA = 0x80, 0xB2
SUDAV = 0x01
REGISTER_AREA = (0xE400, 0x400)  # waveform memory, registers, EP0 and EP1 buffers
# The cells the USB core itself writes while the script plays it.
USB_CORE_CELLS = {USBIRQ, EP0BCH, EP0BCL, EP0CS} | set(range(SETUPDAT, SETUPDAT + 8)) | set(
    range(EP0BUF, EP0BUF + 64))
HSNAK, STALL = 0x80, 0x01

# The three waveform descriptors the start-up loads, by slot.
WAVEFORMS = {
    1: bytes.fromhex("010FC0AE3F000000" "0102020205000000" "3E3E3F3E3E000000" "0000000000000000"),
    3: bytes.fromhex("0605180605" "1E0600" "0000010000010000" "3E3F3F3E3F3F3E00" "0000090000090000"),
    0: bytes.fromhex("C0BE3F0000000000" "0002010000000000" "3E3F3F3E3E3E3E00" "0000000000000000"),
}


def setup_packet(request_type, request, value, index, length):
    return bytes([request_type, request, value & 0xFF, value >> 8, index & 0xFF, index >> 8,
                  length & 0xFF, length >> 8])


# The start-up's eight requests: (SETUP, OUT data stage or None, expected IN answer or None).
STARTUP = [
    (setup_packet(0xC0, 0x00, 0x8955, 0, 2), None, bytes([0x55, 0x89])),
    (setup_packet(0xC0, 0x02, 0x0C, 0, 2), None, bytes([0x0C, 0x00])),
    (setup_packet(0xC0, 0x02, 0x0F, 0, 2), None, bytes([0x0F, 0x00])),
    (setup_packet(0xC0, 0x02, 0x08, 0, 2), None, bytes([0x08, 0x00])),
    (setup_packet(0xC0, 0x02, 0x00, 5, 2), None, bytes([0x00, 0x00])),
    (setup_packet(0x40, 0x05, 0, 1, 32), WAVEFORMS[1], None),
    (setup_packet(0x40, 0x05, 0, 3, 32), WAVEFORMS[3], None),
    (setup_packet(0x40, 0x05, 0, 0, 32), WAVEFORMS[0], None),
]

# Then fast mode's requests that clock nothing: its version, a block refused for want of tables,
# the table area (7 i + 3 at byte i) in two pieces, a block refused for its number.
FAST_TABLES = bytes((7 * i + 3) & 0xFF for i in range(91))
FAST = [
    (setup_packet(0xC0, 0x40, 0, 0, 2), None, bytes([0x01, 0x00])),
    (setup_packet(0xC0, 0x42, 0, 0, 2), None, bytes([0x03, 0x00])),
    (setup_packet(0x40, 0x41, 0, 0, 64), FAST_TABLES[:64], None),
    (setup_packet(0x40, 0x41, 0, 64, 27), FAST_TABLES[64:], None),
    (setup_packet(0xC0, 0x43, 256, 0, 2), None, bytes([0x04, 0x00])),
]
REQUESTS = STARTUP + FAST

# What they leave: XDATA registers and SFRs (both FIFOs manual: fast mode holds the endpoints).
EXPECTED_XDATA = {
    CPUCS: 0x10, IFCONFIG: 0xCA, REVCTL: 0x03,
    EP1OUTCFG: 0xB0, EP1INCFG: 0xB0, EP2CFG: 0xA2, EP4CFG: 0x00, EP6CFG: 0xE2, EP8CFG: 0x00,
    EP2FIFOCFG: 0x01, EP6FIFOCFG: 0x01, EP6AUTOINLENH: 0x00, EP6AUTOINLENL: 0x18,
    USBCS: 0x02, GPIFWFSELECT: 0xE4, GPIFIDLECS: 0x00, GPIFIDLECTL: 0x00, GPIFCTLCFG: 0x00,
    GPIFREADYCFG: 0x00,
}
EXPECTED_SFR = {IOA: 0x08, OEA: 0x0E}

# The breakpoints on the watched cells write their address here: of the simulator's versions,
# only some name the address in their stop message.
WATCHED_VARIABLE = "watched"

SHOWN_FAULTS = 24
STOP_SECONDS = 30       # a stop that takes longer: the firmware hangs
STOPS_PER_REQUEST = 16  # more: the firmware loops on the control endpoint


class Failure(Exception):
    pass


class S51:
    """One s51 process and its TCP console."""

    def __init__(self, program, ihx, workdir):
        self.workdir = workdir
        self.batches = 0
        self.buffer = b""
        port = free_port()
        self.process = subprocess.Popen(
            [program, "-t", "DS320", "-b", "-Z", str(port), ihx],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.console = connect(port, self.process)
        self.console.settimeout(0.01)
        self.console.sendall(b"set console noninteractive\n")

    def close(self):
        try:
            self.console.close()
        finally:
            self.process.kill()
            self.process.wait()

    def batch(self, commands, seconds=STOP_SECONDS):
        """Runs the commands from a file; returns their output."""
        self.batches += 1
        marker = 0x51510000 + self.batches  # printed as a signed 32-bit number
        path = os.path.join(self.workdir, f"batch{self.batches}.cmd")
        with open(path, "w", encoding="ascii") as out:
            out.write("\n".join(commands + [f"expression 0x{marker:x}"]) + "\n")
        self.console.sendall(f'exec "{path}"\n'.encode())
        end = f"\n{marker}\r\n".encode()
        deadline = time.monotonic() + seconds
        while end not in self.buffer:
            if self.process.poll() is not None:
                raise Failure(f"s51 ended (status {self.process.returncode})")
            if time.monotonic() > deadline:
                raise Failure(f"s51 did not finish {commands} in {seconds} s; last output:\n"
                              + self.buffer[-800:].decode(errors="replace"))
            try:
                data = self.console.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise Failure("s51 closed its console")
            self.buffer += data
        at = self.buffer.index(end) + len(end)
        output, self.buffer = self.buffer[:at], self.buffer[at:]
        return output.decode(errors="replace")

    def read_sfr(self, address):
        output = self.batch([f"expression sfr[0x{address:x}]"])
        numbers = re.findall(r"^(\d+)\r?$", output, re.MULTILINE)
        if len(numbers) < 2:  # the value, then the batch's end marker
            raise Failure(f"cannot read SFR 0x{address:02X}:\n{output}")
        return int(numbers[-2])

    def read(self, space, start, count=1):
        return self.run_and_read([], [(start, count)], space)[0]

    def run_and_read(self, commands, ranges, space="xram"):
        """Runs the commands, then reads each (start, count) range; returns the output too."""
        dumps = [f"dump {space} 0x{start:x} 0x{start + count - 1:x} 16" for start, count in ranges]
        output = self.batch(commands + dumps)
        values = {}
        for line in output.splitlines():
            match = re.match(r"0x([0-9a-f]+)\s+((?:[0-9a-f]{2} )+)", line.strip() + " ")
            if match:
                base = int(match.group(1), 16)
                for offset, byte in enumerate(match.group(2).split()):
                    values[base + offset] = int(byte, 16)
        try:
            return [bytes(values[start + i] for i in range(count)) for start, count in ranges] + [
                output]
        except KeyError:
            raise Failure(f"cannot read {space} {ranges}:\n{output}") from None

    @staticmethod
    def write_command(space, start, data):
        return f"set memory {space} 0x{start:x} " + " ".join(f"0x{b:02x}" for b in data)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def connect(port, process):
    deadline = time.monotonic() + 10
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=1)
        except OSError:
            if process.poll() is not None or time.monotonic() > deadline:
                raise Failure(f"no s51 console on port {port}") from None
            time.sleep(0.05)


class UsbCore:
    """The part of the FX2's USB core the firmware meets on the control endpoint."""

    WATCHED = (USBIRQ, EP0BCL, EP0CS)

    def __init__(self, sim, noise_seed):
        self.sim = sim
        self.usbirq = 0
        noise = random.Random(noise_seed)
        # Noise in the register and buffer area, the USB core's own cells set as after reset.
        self.noise = bytes(noise.randrange(256) for _ in range(REGISTER_AREA[1]))
        for offset in range(0, len(self.noise), 64):
            sim.batch([S51.write_command("xram", REGISTER_AREA[0] + offset,
                                         self.noise[offset:offset + 64])])
        sim.batch([
            "expression cpu_movxri_addr=0x92",  # MOVX @Ri takes its page from MPAGE, as on the FX2
            "memory create addressdecoder xram 0 0x3fff rom_chip 0",  # code RAM is data RAM too
            S51.write_command("xram", USBIRQ, [0]),
            S51.write_command("xram", EP0CS, [0]),
            f"var {WATCHED_VARIABLE}",
        ] + [f"break xram w 0x{address:x} 1 if {WATCHED_VARIABLE}=0x{address:x}"
             for address in self.WATCHED])

    def run_to_watched_write(self):
        """Runs to the next write of a watched cell; returns its address and the cells' values."""
        usbirq, counts, ep0cs, ep0buf, output = self.sim.run_and_read(
            [f"expression {WATCHED_VARIABLE}=0", "run", f"expression {WATCHED_VARIABLE}"],
            [(USBIRQ, 1), (EP0BCH, 2), (EP0CS, 1), (EP0BUF, 64)])
        match = re.search(rf"expression {WATCHED_VARIABLE}\r?\n(\d+)\r?\n", output)
        address = int(match.group(1)) if match else None
        if "Event break" not in output or address not in self.WATCHED:
            raise Failure("the firmware stopped without a watched write:\n" + output)
        if address == USBIRQ:  # write 1 to clear: the bits written are the bits cleared
            self.usbirq &= ~usbirq[0] & 0xFF
            self.sim.batch([S51.write_command("xram", USBIRQ, [self.usbirq])])
        return address, {"EP0BCH": counts[0], "EP0BCL": counts[1], "EP0CS": ep0cs[0],
                         "EP0BUF": ep0buf}

    def boot(self):
        """Runs the firmware's set-up up to its clearing of USBIRQ."""
        for _ in range(STOPS_PER_REQUEST):
            if self.run_to_watched_write()[0] == USBIRQ:
                return
        raise Failure("the firmware's set-up never cleared USBIRQ")

    def control(self, setup, out_data):
        """One control transfer; returns (acknowledged, IN bytes sent)."""
        self.usbirq |= SUDAV
        self.sim.batch([S51.write_command("xram", SETUPDAT, setup),
                        S51.write_command("xram", EP0CS, [0]),
                        S51.write_command("xram", USBIRQ, [self.usbirq])])
        sent = b""
        for _ in range(STOPS_PER_REQUEST):
            address, cells = self.run_to_watched_write()
            if address == EP0BCL and setup[0] & 0x80:
                if cells["EP0BCH"] != 0 or cells["EP0BCL"] > 64:
                    raise Failure(f"IN packet of {cells['EP0BCH']}:{cells['EP0BCL']} bytes")
                sent += cells["EP0BUF"][:cells["EP0BCL"]]
            elif address == EP0BCL:
                data = out_data or b""
                self.sim.batch(([S51.write_command("xram", EP0BUF, data)] if data else []) +
                               [S51.write_command("xram", EP0BCL, [len(data)]),
                                S51.write_command("xram", EP0CS, [0])])  # BUSY clear: arrived
            elif address == EP0CS:
                if cells["EP0CS"] & STALL:
                    return False, sent
                if cells["EP0CS"] & HSNAK:
                    return True, sent
        raise Failure(f"request {setup.hex()} never ended")


def host_startup(program):
    """The host's start-up on the firmware's host build: requests, answers, cells written."""
    result = subprocess.run([program], capture_output=True, text=True, timeout=60, check=False)
    if result.returncode != 0:
        raise Failure(f"{program} failed ({result.returncode}): {result.stderr}")
    data = json.loads(result.stdout)
    requests = [(bytes.fromhex(r["setup"]), bytes.fromhex(r["out"]) or None, r["acknowledged"],
                 bytes.fromhex(r["in"])) for r in data["requests"]]
    xdata = {int(a): v for a, v in data["xdata"].items()}
    sfr = {int(a): v for a, v in data["sfr"].items()}
    return requests, xdata, sfr


def check(sim, core, host):
    faults = []
    requests, host_xdata, host_sfr = host
    if [(setup, out) for setup, out, _, _ in requests] != [(s, o) for s, o, _ in REQUESTS]:
        faults.append("the host's start-up and fast requests are not those this check knows")
    core.boot()
    for (setup, out_data, host_acknowledged, host_in), (_, _, answer) in zip(requests, REQUESTS):
        acknowledged, sent = core.control(setup, out_data)
        name = f"request {setup[1]:02X} value {setup[2] | setup[3] << 8:04X} index {setup[4]}"
        if acknowledged != host_acknowledged or sent != host_in:
            faults.append(f"{name}: {'acknowledged' if acknowledged else 'stalled'} with "
                          f"{sent.hex(' ') or 'no data'}; the host build "
                          f"{'acknowledged' if host_acknowledged else 'stalled'} with "
                          f"{host_in.hex(' ') or 'no data'}")
        if not acknowledged:
            faults.append(f"{name}: stalled")
        elif answer is not None and sent != answer:
            faults.append(f"{name}: answered {sent.hex(' ')}, expected {answer.hex(' ')}")
        elif answer is None and sent:
            faults.append(f"{name}: sent {sent.hex(' ')} on an OUT request")
    area, _ = sim.run_and_read([], [REGISTER_AREA])
    for offset, value in enumerate(area):
        address = REGISTER_AREA[0] + offset
        if address in USB_CORE_CELLS:
            continue
        if address in host_xdata and value != host_xdata[address]:
            faults.append(f"XDATA 0x{address:04X}: 0x{value:02X}; the host build left "
                          f"0x{host_xdata[address]:02X}")
        elif address not in host_xdata and value != core.noise[offset]:
            faults.append(f"XDATA 0x{address:04X} written (0x{value:02X}); the host build "
                          "leaves it alone")
    for address, expected in sorted(EXPECTED_XDATA.items()):
        value = area[address - REGISTER_AREA[0]]
        if value != expected:
            faults.append(f"XDATA 0x{address:04X}: 0x{value:02X}, expected 0x{expected:02X}")
    for address in sorted(set(EXPECTED_SFR) | set(host_sfr)):
        value = sim.read_sfr(address)
        if address in host_sfr and value != host_sfr[address]:
            faults.append(f"SFR 0x{address:02X}: 0x{value:02X}; the host build left "
                          f"0x{host_sfr[address]:02X}")
        if address in EXPECTED_SFR and value != EXPECTED_SFR[address]:
            faults.append(f"SFR 0x{address:02X}: 0x{value:02X}, expected "
                          f"0x{EXPECTED_SFR[address]:02X}")
    wavedata = area[WAVEDATA - REGISTER_AREA[0]:WAVEDATA - REGISTER_AREA[0] + 128]
    noise = core.noise[WAVEDATA - REGISTER_AREA[0]:]
    for slot in range(4):
        expected = WAVEFORMS.get(slot, noise[32 * slot:32 * slot + 32])
        if wavedata[32 * slot:32 * slot + 32] != expected:
            faults.append(f"waveform memory of slot {slot}: "
                          f"{wavedata[32 * slot:32 * slot + 32].hex(' ')}, expected "
                          f"{expected.hex(' ')}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--s51", default="s51")
    parser.add_argument("--seed", type=int, default=17, help="seed of the register noise")
    parser.add_argument("--host-startup", required=True,
                        help="the program that runs the start-up on the firmware's host build")
    parser.add_argument("ihx")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="averlin-s51-") as workdir:
        try:
            host = host_startup(args.host_startup)
            sim = S51(args.s51, args.ihx, workdir)
        except Failure as failure:
            print("FAIL:", failure)
            return 1
        try:
            faults = check(sim, UsbCore(sim, args.seed), host)
        except Failure as failure:
            faults = [str(failure)]
        finally:
            sim.close()
    for fault in faults[:SHOWN_FAULTS]:
        print("FAIL:", fault)
    if len(faults) > SHOWN_FAULTS:
        print(f"FAIL: ... and {len(faults) - SHOWN_FAULTS} more")
    if faults:
        return 1
    print(f"s51: the start-up's {len(STARTUP)} requests and {len(FAST)} of fast mode answered, "
          "registers and waveform memory left as by the host build and as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())

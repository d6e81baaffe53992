#!/usr/bin/env python3
"""averlin-cli on the real USB path: inside a Linux guest, linked with the real libusb, through the
guest kernel's xHCI and usbfs drivers, to the virtual board served by averlin-board-peer.

Each guest run is compared with the same commands run with --sim on the host: the same standard
output, standard error and exit status, and the same transfers at the board in everything the
host decides (order, direction, request, value, index, length, bytes sent), with the board's
answers equal too. The one allowed difference: LibusbChannel reads bulk IN into whole packets,
so a bulk IN reaches the board with its length rounded up to the endpoint's packet size.
A device unplugged in the middle of a command must end the guest's program on the fatal path.
Prints the wall time of PROG.+VERIFY through the kernel and the mean time per transfer.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

BULK_PACKET = 512  # the board's bulk endpoints at high speed
BULK_IN = re.compile(r"^bulk in pipe=(\d+) len=(\d+)( .*)$")

failures = []
passes = [0]


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if condition:
        passes[0] += 1
    else:
        failures.append(what)
    return condition


def small_program():
    """An Intel HEX file over the first 0x120 bytes and one record near the top of flash, and the
    image it loads to (0x30 where the file has no data)."""
    image = bytearray([0x30]) * 16384
    lines = []

    def record(address, data):
        body = bytes([len(data), address >> 8, address & 0xFF, 0]) + bytes(data)
        lines.append(":" + body.hex().upper() + "%02X" % ((-sum(body)) & 0xFF))
        image[address:address + len(data)] = bytes(data)

    for address in range(0, 0x120, 16):
        record(address, [((address + i) * 7 + 1) & 0xFF for i in range(16)])
    record(0x3FF0, [0xDE, 0xAD, 0xBE, 0xEF])
    lines.append(":00000001FF")
    return "".join(line + "\r\n" for line in lines), image


def board_transfers(trace):
    return [line for line in trace.splitlines() if line.startswith(("ctrl ", "bulk "))]


def same_transfer(host, guest):
    if host == guest:
        return True
    h, g = BULK_IN.match(host), BULK_IN.match(guest)
    if not h or not g or h.group(1) != g.group(1) or h.group(3) != g.group(3):
        return False
    asked, sent = int(h.group(2)), int(g.group(2))
    return sent >= asked and sent % BULK_PACKET == 0 and sent - asked < BULK_PACKET


def compare_transfers(host, guest, what):
    for i, (h, g) in enumerate(zip(host, guest)):
        if not same_transfer(h, g):
            return check(False, "%s: transfer %d differs\n  host:  %s\n  guest: %s"
                         % (what, i + 1, h[:160], g[:160]))
    return check(len(host) == len(guest), "%s: %d transfers on the host, %d through the guest"
                 % (what, len(host), len(guest)))


def run_host(cli, args, work):
    run = subprocess.run([cli] + args, cwd=work, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=300)
    return run.returncode, run.stdout, run.stderr


def run_guest(a, work, name, commands, peer_args=(), collect=()):
    out = os.path.join(work, name)
    trace = os.path.join(work, name + ".board.trace")
    args = [sys.executable, a.runner, "--image", a.image, "--peer", a.peer, "--trace", trace,
            "--device", a.device, "--out", out, "--timeout", str(a.timeout)]
    for p in peer_args:
        args.append("--peer-arg=" + p)  # "=": the value may begin with "--"
    for f in a.files:
        args += ["--file", f]
    for c in collect:
        args += ["--collect", c]
    status = subprocess.run(args + list(commands)).returncode
    check(status == 0, "%s: the guest ran every command and powered off (runner status %d)"
          % (name, status))
    results = []
    for n in range(1, len(commands) + 1):
        def read(suffix, binary=True):
            path = os.path.join(out, "%d.%s" % (n, suffix))
            if not os.path.exists(path):
                return None
            with open(path, "rb" if binary else "r") as f:
                return f.read()
        status_text = read("status", False)
        results.append({
            "status": int(status_text) if status_text is not None else None,
            "out": read("stdout"), "err": read("stderr"),
            "ms": int(read("ms", False) or 0),
        })
    with open(trace) as f:
        board_trace = f.read()
    return results, board_trace, out


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--cli", required=True, help="averlin-cli built for the host and the guest")
    p.add_argument("--peer", required=True)
    p.add_argument("--image", required=True, help="the guest image folder")
    p.add_argument("--runner", required=True)
    p.add_argument("--work", required=True, help="a scratch folder")
    p.add_argument("--device", default="04b4:8613")
    p.add_argument("--timeout", type=int, default=600)
    a = p.parse_args()

    for name in ("cli", "peer", "image", "runner", "work"):
        setattr(a, name, os.path.abspath(getattr(a, name)))
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    text, image = small_program()
    hex_file = os.path.join(a.work, "program.hex")
    with open(hex_file, "w", newline="") as f:
        f.write(text)
    changed = bytearray(image)
    changed[0x07C5] = 0xFF  # block 1F offset 05, which the file leaves at 0x30
    changed_file = os.path.join(a.work, "changed.bin")
    with open(changed_file, "wb") as f:
        f.write(changed)
    a.files = [hex_file]

    # One guest boot on a chip with one changed byte: GET ID, VERIFY finds the byte, then PROG.
    # rewrites the chip and VERIFY passes. The same commands with --sim on the host, each run
    # on a fresh virtual board with the same chip.
    commands = [["id"], ["verify", "program.hex"], ["prog", "program.hex", "verify", "program.hex"]]
    expected_status = [0, 4, 0]
    guest, guest_trace, _ = run_guest(
        a, a.work, "guest", ["averlin-cli " + " ".join(c) for c in commands],
        peer_args=["--sim-flash", changed_file])
    host_transfers = []
    per_command = []
    for n, (command, want) in enumerate(zip(commands, expected_status)):
        trace = os.path.join(a.work, "host%d.trace" % (n + 1))
        status, out, err = run_host(a.cli, ["--sim", "--sim-flash", changed_file, "--trace", trace]
                                    + command, a.work)
        name = " ".join(command)
        g = guest[n]
        check(status == want, "host --sim %s: exit status %d (want %d)" % (name, status, want))
        check(g["status"] == status, "guest %s: exit status %s, as on the host" % (name, g["status"]))
        check(g["out"] == out, "guest %s: standard output as on the host (%d bytes)"
              % (name, len(out)))
        check(g["err"] == err, "guest %s: standard error as on the host (%d bytes)"
              % (name, len(err)))
        with open(trace) as f:
            transfers = board_transfers(f.read())
        host_transfers += transfers
        per_command.append((name, len(transfers), g["ms"]))
    check(b"ERR Adrs=05: 30(MEM) / FF(PSoC)" in (guest[1]["out"] or b""),
          "guest verify of the changed chip shows the verify error line")
    compare_transfers(host_transfers, board_transfers(guest_trace),
                      "the board's transfers through the guest kernel and with --sim")

    # The device unplugged in the middle of PROG.: the fatal path in the guest, and no hang.
    unplug_at = 3000
    cut, cut_trace, cut_out = run_guest(
        a, a.work, "unplug", ["averlin-cli --trace cut.trace prog program.hex"],
        peer_args=["--unplug-at", str(unplug_at)], collect=["cut.trace"])
    c = cut[0]
    check(c["status"] == 2, "unplugged mid-command: exit status %s (want 2)" % c["status"])
    check((c["err"] or b"").startswith("Kolvex/FX2サンプルエラー: ".encode()),
          "unplugged mid-command: a board command's message on standard error: %r"
          % (c["err"] or b"")[:120].decode("utf-8", "replace"))
    check(len(board_transfers(cut_trace)) == unplug_at - 1,
          "unplugged mid-command: the board served %d transfers before it went"
          % len(board_transfers(cut_trace)))
    guest_side = os.path.join(cut_out, "files", "cut.trace")
    lines = open(guest_side).read().splitlines() if os.path.exists(guest_side) else []
    check(len(lines) >= 2 and lines[-1] == "close" and lines[-2].endswith("-> fail"),
          "unplugged mid-command: the guest's trace ends with the failed transfer and the close")

    # The figures of PROG.+VERIFY through the kernel's USB stack.
    name, transfers, ms = per_command[2]
    if transfers and ms:
        print("figures: %s through the guest kernel: %.1f s wall, %d transfers, %.0f us per "
              "transfer (pauses included)" % (name, ms / 1000.0, transfers, 1000.0 * ms / transfers))
    for name, transfers, ms in per_command:
        print("figures: %-40s %6d transfers %8d ms" % (name, transfers, ms))

    print("usb-guest: %d passed, %d failed" % (passes[0], len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

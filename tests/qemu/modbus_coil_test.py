#!/usr/bin/env python3
"""Boots the emulated PC with adc8log recording voltdio's channel 3 on the
real ports as a Modbus TCP server on the guest's loopback, and checks in the
emulator's port log that a coil write sent to it switches output 1: every
control byte before the write has both outputs LOW (0x33), and after it the
byte turns to output 1 HIGH (0x13) and stays so.

Uses the kernel, the initramfs builder, the boot and the port log of
run_guest.py. Exit status: 0 passed, 1 a check failed, 2 the emulator or the
kernel cannot be had."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_guest import (KERNEL_LINE, Initramfs, Unavailable, boot, find_emulator, port_log,  # noqa: E402
                       prepare_kernel)

RECORDING_PHASE, WRITE_PHASE = 1, 2


def control_bytes(accesses):
    return [value & 0xFF for kind, port, value in accesses if port == 0x100 and kind in ("outb", "outw")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--work", required=True)
    parser.add_argument("--cache", required=True)
    parser.add_argument("--init", required=True)
    parser.add_argument("--adc8log", required=True)
    parser.add_argument("--data-file", required=True, help="VOLTDIO.DAT for the recording")
    args = parser.parse_args()
    if not os.path.isfile(args.adc8log):
        print("FAIL the hardware build of adc8log is missing: %s" % args.adc8log)
        return 1
    try:
        emulator = find_emulator()
        kernel = prepare_kernel(args.cache)
    except Unavailable as e:
        print("FAIL the emulated PC cannot be had: %s" % e)
        return 2
    os.makedirs(args.work, exist_ok=True)
    image = Initramfs()
    for d in ("dev", "proc", "tmp", "work/modbus", "bin", "lib"):
        image.directory(d)
    image.char_device("dev/console", 5, 1)
    image.char_device("dev/null", 1, 3)
    image.host_file("init", args.init, 0o755)
    image.program("bin/adc8log", args.adc8log)
    image.host_file("work/modbus/VOLTDIO.DAT", args.data_file, 0o644)
    initramfs = os.path.join(args.work, "initramfs.cpio")
    with open(initramfs, "wb") as f:
        image.write(f)
    trace = os.path.join(args.work, "port-log.txt")
    status, serial, seconds = boot(emulator, kernel, initramfs, trace)
    for line in serial.splitlines():
        if line.strip() and not KERNEL_LINE.match(line):
            print("  " + line.rstrip("\r"))
    failures = []
    if status is None or status % 2 == 0 or status >> 1:
        failures.append("the guest's own checks (emulator status %s)" % status)
    phases, _ = port_log(trace) if os.path.isfile(trace) else ({}, [])
    before = control_bytes(phases.get(RECORDING_PHASE, []))
    after = control_bytes(phases.get(WRITE_PHASE, []))
    print("control bytes: %d before the write, all %s; %d after it, %s" % (
        len(before), sorted({"0x%02x" % b for b in before}), len(after),
        " ".join("0x%02x" % b for b in after[:12])))
    if not before or set(before) != {0x33}:
        failures.append("before the write the control bytes are not all 0x33")
    switched = after.index(0x13) if 0x13 in after else None
    if switched is None or set(after[:switched]) - {0x33} or set(after[switched:]) != {0x13}:
        failures.append("after the write the control bytes do not turn to 0x13 and stay so")
    for failure in failures:
        print("FAIL " + failure)
    print("booted in %.1f s; %s" % (seconds, "coil write on the real ports: passed" if not failures else "failed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

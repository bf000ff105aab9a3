#!/usr/bin/python3
"""The udev rule's matches against devices an owner may plug in.

udev_matches.py RULES

Each rule line is read as udev reads its match keys (== with shell globs
and | for alternatives, ATTRS against the USB device above the tty); a table
of devices says which get the seat's access (uaccess) and which the 1 ms
latency timer. Exit 1 with a line per wrong case.
"""
import fnmatch
import re
import sys

KEY = re.compile(r'\s*([A-Z]+(?:\{[^}]*\})?)\s*(==|!=|\+=|=)\s*"([^"]*)"\s*,?')

# (what, device keys, uaccess wanted, latency timer wanted)
CASES = [
    ("an FTDI FT232R cable", {"SUBSYSTEM": "tty", "KERNEL": "ttyUSB0", "ATTRS{idVendor}": "0403",
                              "ATTRS{idProduct}": "6001"}, True, False),
    ("an FT232R's usb-serial port", {"ACTION": "add", "SUBSYSTEM": "usb-serial", "DRIVER": "ftdi_sio",
                                     "ATTRS{idVendor}": "0403", "ATTRS{idProduct}": "6001"}, False, True),
    ("an FT-X's usb-serial port", {"ACTION": "add", "SUBSYSTEM": "usb-serial", "DRIVER": "ftdi_sio",
                                   "ATTRS{idVendor}": "0403", "ATTRS{idProduct}": "6015"}, False, True),
    ("an FTDI JTAG adapter (FT2232)", {"ACTION": "add", "SUBSYSTEM": "usb-serial", "DRIVER": "ftdi_sio",
                                       "ATTRS{idVendor}": "0403", "ATTRS{idProduct}": "6010"}, False, False),
    ("a Prolific PL2303", {"SUBSYSTEM": "tty", "KERNEL": "ttyUSB1", "ATTRS{idVendor}": "067b"}, True, False),
    ("a CH340", {"SUBSYSTEM": "tty", "KERNEL": "ttyUSB0", "ATTRS{idVendor}": "1a86"}, True, False),
    ("a CH9102 (CDC-ACM)", {"SUBSYSTEM": "tty", "KERNEL": "ttyACM0", "ATTRS{idVendor}": "1a86"}, True, False),
    ("a CP2102", {"SUBSYSTEM": "tty", "KERNEL": "ttyUSB2", "ATTRS{idVendor}": "10c4"}, True, False),
    ("a u-blox GPS (CDC-ACM)", {"SUBSYSTEM": "tty", "KERNEL": "ttyACM0", "ATTRS{idVendor}": "1546"}, False, False),
    ("a USB modem", {"SUBSYSTEM": "tty", "KERNEL": "ttyACM1", "ATTRS{idVendor}": "12d1"}, False, False),
    ("a printer's serial port", {"SUBSYSTEM": "tty", "KERNEL": "ttyUSB3", "ATTRS{idVendor}": "04b8"}, False, False),
    ("a built-in UART", {"SUBSYSTEM": "tty", "KERNEL": "ttyS0"}, False, False),
]


def rules(path):
    for line in open(path):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        keys = KEY.findall(line)
        yield [(k, op, v) for k, op, v in keys if op in ("==", "!=")], [(k, op, v) for k, op, v in keys
                                                                         if op not in ("==", "!=")]


def matches(matches_, device):
    for key, op, pattern in matches_:
        value = device.get(key)
        hit = value is not None and any(fnmatch.fnmatchcase(value, p) for p in pattern.split("|"))
        if hit != (op == "=="):
            return False
    return True


def main():
    problems = []
    parsed = list(rules(sys.argv[1]))
    for what, device, uaccess, latency in CASES:
        got_uaccess = got_latency = False
        for match_keys, actions in parsed:
            if matches(match_keys, device):
                got_uaccess |= ("TAG", "+=", "uaccess") in actions
                got_latency |= ("ATTR{latency_timer}", "=", "1") in actions
        if got_uaccess != uaccess:
            problems.append(f"{what}: uaccess {'expected' if uaccess else 'not expected'}")
        if got_latency != latency:
            problems.append(f"{what}: latency timer {'expected' if latency else 'not expected'}")
    for p in problems:
        print(f"{sys.argv[1]}: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The far end of COM1 when no ECU is wanted: a pseudo-terminal whose
slave path goes to stdout on the first line; the master is kept open and
drained (so writes to the port never block) until the process is ended.
Every byte the program sends is appended to the file given as argument,
if any."""
import os
import pty
import select
import sys
import tty

master, slave = pty.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
# Closed here so the port is the program's alone; the master keeps the
# pty alive between opens.
os.close(slave)
sink = open(sys.argv[1], "ab", buffering=0) if len(sys.argv) > 1 else None
while True:
    ready, _, _ = select.select([master], [], [], 1.0)
    if not ready:
        continue
    try:
        data = os.read(master, 4096)
    except OSError:
        # No slave open right now: wait for the next open.
        select.select([], [], [], 0.1)
        continue
    if sink:
        sink.write(data)

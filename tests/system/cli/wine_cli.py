#!/usr/bin/env python3
"""dashvane-cli.exe under Wine as the table of cases runs dashvane-cli.

    wine_cli.py EXE ARG...

Its stdout and stderr come out with the console's CR LF made LF, line by
line as they come; SIGINT and SIGTERM are handed to the Windows process
(Wine makes a SIGINT the console's CTRL_C_EVENT), also where the shell
started this in the background with SIGINT ignored; the exit code is the
program's, or 128 + the signal that ended it.
"""
import os
import signal
import subprocess
import sys
import threading


def copy(source, sink):
    for line in iter(source.readline, b""):
        sink.write(line.replace(b"\r", b""))
        sink.flush()


def main():
    # restore_signals=False: an ignored SIGXFSZ (the full disk case) stays so.
    child = subprocess.Popen(["wine"] + sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             restore_signals=False)
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, lambda sig, _frame: child.send_signal(sig))
    copiers = [threading.Thread(target=copy, args=(child.stdout, sys.stdout.buffer), daemon=True),
               threading.Thread(target=copy, args=(child.stderr, sys.stderr.buffer), daemon=True)]
    for copier in copiers:
        copier.start()
    code = child.wait()
    # The output ends with the program, unless a Wine service it started
    # inherited the pipes: then what is left is given a moment only.
    for copier in copiers:
        copier.join(5)
    return 128 - code if code < 0 else code


if __name__ == "__main__":
    sys.exit(main())

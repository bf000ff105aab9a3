#!/usr/bin/python3
"""What a Windows program of make dist must be, read from its PE file.

pe_check.py EXE --machine i386|amd64 [--version VERSION] [--imports LIST]

--version: the version resource carries VERSION (strings and numbers) and
there is no icon resource (the window class has none).
--imports: every imported function is in LIST ("dll function" lines), the
functions Windows 7 has that the program is known to use; a DLL or
function not there fails, so a new one is looked up before it ships.
"""
import argparse
import sys

import pefile

MACHINES = {"i386": 0x14C, "amd64": 0x8664}


def version_problems(pe, version):
    problems = []
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key in ("FileVersion", "ProductVersion"):
        if strings.get(key) != version:
            problems.append(f"{key}: expected {version}, actual {strings.get(key)}")
    parts = [int(p) for p in version.split(".")] + [0, 0, 0]
    fixed = pe.VS_FIXEDFILEINFO[0]
    expected = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
    actual = (fixed.FileVersionMS, fixed.FileVersionLS)
    if actual != expected:
        problems.append(f"fixed file version: expected {expected}, actual {actual}")
    kinds = [pefile.RESOURCE_TYPE.get(r.id, r.id) for r in pe.DIRECTORY_ENTRY_RESOURCE.entries]
    for icon in ("RT_ICON", "RT_GROUP_ICON"):
        if icon in kinds:
            problems.append(f"an icon resource ({icon}): the program has none")
    return problems


def import_problems(pe, allowed_file):
    allowed = set()
    with open(allowed_file) as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if line:
                allowed.add((line[0].lower(), line[1]))
    known_dlls = {dll for dll, _ in allowed}
    problems = []
    for entry in pe.DIRECTORY_ENTRY_IMPORT:
        dll = entry.dll.decode().lower()
        if dll not in known_dlls:
            problems.append(f"imports {dll}, not a system DLL of Windows 7 in the list")
            continue
        for imp in entry.imports:
            name = imp.name.decode() if imp.name else f"#{imp.ordinal}"
            if (dll, name) not in allowed:
                problems.append(f"imports {dll} {name}, not in the list of Windows 7 functions")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--machine", required=True, choices=MACHINES)
    parser.add_argument("--version")
    parser.add_argument("--imports")
    args = parser.parse_args()

    pe = pefile.PE(args.exe)
    problems = []
    if pe.FILE_HEADER.Machine != MACHINES[args.machine]:
        problems.append(f"machine: expected {MACHINES[args.machine]:#x}, actual {pe.FILE_HEADER.Machine:#x}")
    if args.version:
        problems += version_problems(pe, args.version)
    if args.imports:
        problems += import_problems(pe, args.imports)
    for p in problems:
        print(f"{args.exe}: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

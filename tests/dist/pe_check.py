#!/usr/bin/python3
"""What a Windows program of make dist must be, read from its PE file.

pe_check.py EXE --machine i386|amd64 [--version VERSION] [--imports LIST]
            [--aslr-dep] [--icon ICO] [--execution-level LEVEL]

--version: the version resource carries VERSION (strings and numbers).
--imports: every imported function is in LIST ("dll function" lines), the
functions Windows 7 has that the program is known to use; a DLL or
function not there fails, so a new one is looked up before it ships.
--aslr-dep: Windows may load the program at any address (DYNAMIC_BASE,
with the relocations that makes possible: without them the loader keeps
the fixed base) and runs no data as code (NX_COMPAT); a 64-bit program also
takes the whole 64-bit address space (HIGH_ENTROPY_VA, LARGE_ADDRESS_AWARE).
--icon: the icon resource is ICO's images, all of them (an installer
with the project's icon, not NSIS's own; a program that Explorer, the Start
menu and the taskbar show with it). No icon is named IDI_ICON1: the window
class asks for that name, and the specified window has the default icon.
--execution-level: the manifest asks Windows for LEVEL (asInvoker: no
elevation, no UAC prompt).
"""
import argparse
import re
import struct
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


def aslr_dep_problems(pe, machine):
    wanted = ["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", "IMAGE_DLLCHARACTERISTICS_NX_COMPAT"]
    if machine == "amd64":
        wanted.append("IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA")
    flags = pe.OPTIONAL_HEADER.DllCharacteristics
    problems = [f"DllCharacteristics {flags:#06x} lacks {name}"
                for name in wanted if not flags & pefile.DLL_CHARACTERISTICS[name]]
    if pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_RELOCS_STRIPPED"]:
        problems.append("relocations stripped: Windows cannot move it, whatever DYNAMIC_BASE says")
    reloc = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if reloc.Size == 0:
        problems.append("no base relocations: Windows cannot move it, whatever DYNAMIC_BASE says")
    if machine == "amd64" and not pe.FILE_HEADER.Characteristics & \
            pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_LARGE_ADDRESS_AWARE"]:
        problems.append("not LARGE_ADDRESS_AWARE, which HIGH_ENTROPY_VA needs")
    return problems


def resource_data(pe, kind):
    """The data of every resource of KIND, in all languages."""
    found = []
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != pefile.RESOURCE_TYPE[kind]:
            continue
        for name in entry.directory.entries:
            for lang in name.directory.entries:
                data = lang.data.struct
                found.append(pe.get_data(data.OffsetToData, data.Size))
    return found


def icon_problems(pe, ico_file):
    with open(ico_file, "rb") as f:
        ico = f.read()
    _, kind, count = struct.unpack_from("<HHH", ico, 0)
    if kind != 1 or count == 0:
        return [f"{ico_file} is not an icon file"]
    images = []
    for i in range(count):
        size, offset = struct.unpack_from("<II", ico, 6 + 16 * i + 8)
        images.append(ico[offset:offset + size])
    held = set(resource_data(pe, "RT_ICON"))
    missing = sum(1 for image in images if image not in held)
    problems = []
    if missing:
        problems.append(f"{missing} of the {count} images of {ico_file} are not among its icons")
    if len(held) != count:
        problems.append(f"{len(held)} icon images, expected the {count} of {ico_file}")
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == pefile.RESOURCE_TYPE["RT_GROUP_ICON"]:
            for group in entry.directory.entries:
                if group.name is not None and str(group.name).upper() == "IDI_ICON1":
                    problems.append("an icon named IDI_ICON1, which would become the window class's icon")
    return problems


def execution_level_problems(pe, level):
    manifests = resource_data(pe, "RT_MANIFEST")
    if not manifests:
        return ["no manifest"]
    actual = re.findall(rb'requestedExecutionLevel[^>]*level="([^"]+)"', manifests[0])
    if [a.decode() for a in actual] != [level]:
        return [f"requested execution level: expected {level}, actual {actual}"]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--machine", required=True, choices=MACHINES)
    parser.add_argument("--version")
    parser.add_argument("--imports")
    parser.add_argument("--aslr-dep", action="store_true")
    parser.add_argument("--icon")
    parser.add_argument("--execution-level")
    args = parser.parse_args()

    pe = pefile.PE(args.exe)
    problems = []
    if pe.FILE_HEADER.Machine != MACHINES[args.machine]:
        problems.append(f"machine: expected {MACHINES[args.machine]:#x}, actual {pe.FILE_HEADER.Machine:#x}")
    if args.version:
        problems += version_problems(pe, args.version)
    if args.imports:
        problems += import_problems(pe, args.imports)
    if args.aslr_dep:
        problems += aslr_dep_problems(pe, args.machine)
    if args.icon:
        problems += icon_problems(pe, args.icon)
    if args.execution_level:
        problems += execution_level_problems(pe, args.execution_level)
    for p in problems:
        print(f"{args.exe}: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

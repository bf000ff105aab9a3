#!/usr/bin/env python3
"""The rings of the tree, checked on its files.

    layout_test.py SOURCE_DIR

- OS, graphics and toolkit headers are included only in platform/<x>/,
  frontends/gtk, frontends/win32 and the simulator's pty program;
- files named for a platform (*_posix, *_linux, *_win32, *_cairo, *_gdi)
  lie only in their platform/<x>/ (the simulator's pty program aside);
- features/ includes no file of a platform folder, and each feature has
  its own CMakeLists.txt;
- no CMake target lists a source of another folder (a file belongs to the
  nearest CMakeLists.txt above it);
- a target name is made in one CMake file only (the desktop program is
  one product, dashvane, made by the Win32 or the GTK folder).

Prints every breach as PATH:LINE: reason, and exits 1 if there is any.
"""
import glob
import os
import re
import sys

RINGS = ["src", "features", "platform", "frontends", "sim"]
SOURCE_EXTS = (".c", ".cc", ".cpp", ".h", ".hpp")

# Headers of an OS, a graphics library or a toolkit; the C and C++
# standard headers are no platform's.
SYSTEM_HEADER = re.compile(
    r"(windows|winsock2|ws2tcpip|winioctl|setupapi|devguid|cfgmgr32|initguid|ntddser|wincodec|objbase|"
    r"ole2|shlobj|shellapi|commctrl|mmsystem|timeapi|io|unistd|fcntl|termios|poll|pty|dirent|dlfcn|"
    r"pthread|libgen|glob|grp|pwd|spawn|libudev)\.h$"
    r"|^(sys|linux|asm|asm-generic|arpa|netinet|gtk|gdk|glib|gio|X11)/"
    r"|^(cairo|pango|glib)[^/]*\.h$")
HEADER_ALLOWED = ("platform/posix/", "platform/win32/", "platform/cairo/", "platform/gdi/",
                  "frontends/gtk/", "frontends/win32/")
PTY_PROGRAM = ("sim/ecusim_main.cpp", "sim/pty_posix.cpp", "sim/pty_posix.h")

SUFFIX_HOME = {"posix": "posix", "linux": "posix", "win32": "win32", "cairo": "cairo", "gdi": "gdi"}
PLATFORM_INCLUDE = re.compile(r'^(posix|win32|cairo|gdi)/')

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
TARGET_CALL = re.compile(r"\b(add_executable|add_library|target_sources)\s*\(([^)]*)\)", re.S)
SOURCE_TOKEN = re.compile(r"\.(c|cc|cpp|h|hpp|rc)$")
SAME_PRODUCT = {"dashvane"}


def ring_files(root):
    for ring in RINGS:
        for dirpath, _dirs, files in os.walk(os.path.join(root, ring)):
            for name in sorted(files):
                yield os.path.relpath(os.path.join(dirpath, name), root)


def check_sources(root, breaches):
    for path in ring_files(root):
        stem, ext = os.path.splitext(os.path.basename(path))
        suffix = stem.rsplit("_", 1)[-1] if "_" in stem else ""
        if suffix in SUFFIX_HOME and path not in PTY_PROGRAM:
            home = "platform/%s/" % SUFFIX_HOME[suffix]
            if not path.startswith(home):
                breaches.append("%s:1: a *_%s file outside %s" % (path, suffix, home))
        if ext not in SOURCE_EXTS:
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                if SYSTEM_HEADER.search(header) and not path.startswith(HEADER_ALLOWED) \
                        and path not in PTY_PROGRAM:
                    breaches.append("%s:%d: <%s> outside the platform folders and toolkit hosts" %
                                    (path, number, header))
                if path.startswith("features/") and PLATFORM_INCLUDE.match(header):
                    breaches.append("%s:%d: a feature includes %s, a file of a platform folder" %
                                    (path, number, header))
    for feature in sorted(glob.glob(os.path.join(root, "features", "*", ""))):
        if not os.path.exists(os.path.join(feature, "CMakeLists.txt")):
            breaches.append("%s:1: a feature without its CMakeLists.txt" % os.path.relpath(feature, root))


def cmake_files(root):
    for dirpath, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
        for name in files:
            if name == "CMakeLists.txt":
                yield os.path.join(dirpath, name), dirpath
    # The root's included modules list targets as the root does.
    for module in sorted(glob.glob(os.path.join(root, "cmake", "*.cmake"))):
        yield module, root


def owner(path, root):
    """The folder of the nearest CMakeLists.txt above path."""
    folder = os.path.dirname(path)
    while not os.path.exists(os.path.join(folder, "CMakeLists.txt")) and folder != root:
        folder = os.path.dirname(folder)
    return folder


def check_cmake(root, breaches):
    made_in = {}
    for cmake, folder in cmake_files(root):
        rel = os.path.relpath(cmake, root)
        text = open(cmake, encoding="utf-8").read()
        text = re.sub(r"#[^\n]*", "", text)
        for call in TARGET_CALL.finditer(text):
            line = text.count("\n", 0, call.start()) + 1
            words = call.group(2).split()
            if not words:
                continue
            if call.group(1) != "target_sources":
                made_in.setdefault(words[0], set()).add(rel)
            for word in words[1:]:
                if not SOURCE_TOKEN.search(word) or word.startswith("$<"):
                    continue
                word = word.replace("${PROJECT_SOURCE_DIR}", root).replace("${CMAKE_SOURCE_DIR}", root)
                word = word.replace("${CMAKE_CURRENT_SOURCE_DIR}", folder)
                pattern = re.sub(r"\$\{[^}]*\}", "*", word)
                if not os.path.isabs(pattern):
                    pattern = os.path.join(folder, pattern)
                for source in glob.glob(pattern):
                    source = os.path.normpath(source)
                    if owner(source, root) != os.path.normpath(folder):
                        breaches.append("%s:%d: lists %s, a source of %s" %
                                        (rel, line, os.path.relpath(source, root),
                                         os.path.relpath(owner(source, root), root)))
    for target, files in sorted(made_in.items()):
        if len(files) > 1 and target not in SAME_PRODUCT:
            breaches.append("%s:1: target %s is made in %s too" %
                            (sorted(files)[0], target, ", ".join(sorted(files)[1:])))


def main():
    root = os.path.realpath(sys.argv[1])
    breaches = []
    check_sources(root, breaches)
    check_cmake(root, breaches)
    for breach in breaches:
        print(breach)
    print("%d breach(es) of the layout" % len(breaches))
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())

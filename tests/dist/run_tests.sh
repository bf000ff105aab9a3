#!/usr/bin/env bash
# The release files of make dist, as an owner gets them: the Windows zips
# and installers (the 64-bit installer run under Wine into a fresh prefix,
# the program started from its shortcut, then uninstalled), the PE files'
# machine, imports and version, the Debian package's contents, its install
# and removal in a throw-away root, and `cmake --install`.
#
#   run_tests.sh [BUILD_ROOT]   (default: build/ of this repository)
#
# BUILD_ROOT holds dist/ and the native, windows and windows32 builds; the
# run's files go to BUILD_ROOT/dist-tests. DASHVANE_SYSTEM_CASES=WORD runs
# only the cases whose name holds WORD.
set -uo pipefail
tests_dir=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$tests_dir/../.." && pwd)
build=$(realpath -m "${1:-$repo/build}")
dist=$build/dist
source "$repo/tests/system/win32/lib.sh"
python=/usr/bin/python3 # Debian's, which has python3-pefile

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/native/CMakeCache.txt" 2>/dev/null)
[ -n "$version" ] || { echo "no version in $build/native/CMakeCache.txt: build first (make dist)" >&2; exit 1; }

# The Wine cases take the installed program as DASHVANE_EXE.
system_init "$dist/dashvane-$version-win64-setup.exe" "$build/windows/tests/winctl.exe" "$build/dist-tests"
for tool in unzip 7zz dpkg dpkg-deb desktop-file-validate; do
    command -v "$tool" >/dev/null || { log "missing tool: $tool (make deps-test)"; exit 1; }
done

# Lines that end in CR LF, and no line that does not.
crlf_text() { [ -s "$1" ] && ! grep -qv $'\r$' "$1"; }

# zip_exe ARCH: the dashvane.exe of that zip, as a file of this run.
zip_exe()
{
    local file=$OUT_DIR/dashvane-$1.exe
    unzip -p "$dist/dashvane-$version-$1.zip" "dashvane-$version-$1/dashvane.exe" >"$file" && [ -s "$file" ] ||
        fail "no dashvane.exe in the $1 zip"
    printf '%s' "$file"
}

pe_check() { "$python" "$tests_dir/pe_check.py" "$@" || fail "$1 is not what it must be"; }

# The zips: one folder with the program, README.txt and the licence in
# CR LF; the program's PE file.
case_zips()
{
    local arch machine name dir
    for arch in win64 win32; do
        machine=amd64
        [ "$arch" = win32 ] && machine=i386
        name=dashvane-$version-$arch
        expect_eq "$name.zip" "$(unzip -Z1 "$dist/$name.zip" | sort | paste -sd ' ')" \
            "$name/ $name/LICENSE.txt $name/README.txt $name/dashvane.exe"
        dir=$OUT_DIR/zip
        rm -rf "$dir"
        unzip -q "$dist/$name.zip" -d "$dir" || fail "cannot unzip $name.zip"
        crlf_text "$dir/$name/README.txt" || fail "$name README.txt is not CR LF text"
        crlf_text "$dir/$name/LICENSE.txt" || fail "$name LICENSE.txt is not CR LF text"
        local word
        for word in "Windows 7" "7680 baud" '"engine details.csv"' "Documents" "dashvane-cli" "$version"; do
            grep -qF "$word" "$dir/$name/README.txt" || fail "$name README.txt does not name $word"
        done
        grep -q "GNU GENERAL PUBLIC LICENSE" "$dir/$name/LICENSE.txt" || fail "$name LICENSE.txt is not the GPL"
        pe_check "$dir/$name/dashvane.exe" --machine "$machine" --version "$version" \
            --imports "$tests_dir/windows7-imports.txt"
    done
    # Wine cannot run it here (no i386 architecture): built is what is checked.
    pe_check "$build/windows32/tests/unit_tests.exe" --machine i386
}

# Both installers hold the program of their zip, its README and licence,
# and make the uninstaller; nothing else.
case_installer_contents()
{
    local arch listing
    for arch in win64 win32; do
        listing=$(7zz l -slt "$dist/dashvane-$version-$arch-setup.exe") || fail "7zz cannot read the $arch installer"
        expect_eq "$arch installer files" \
            "$(printf '%s\n' "$listing" | sed -n 's/^Path = //p' | sed 1d | sort | paste -sd ' ')" \
            "LICENSE.txt README.txt dashvane.exe uninstall.exe"
        rm -rf "$OUT_DIR/setup-$arch"
        7zz x -y -o"$OUT_DIR/setup-$arch" "$dist/dashvane-$version-$arch-setup.exe" dashvane.exe >/dev/null ||
            fail "cannot extract dashvane.exe from the $arch installer"
        cmp -s "$OUT_DIR/setup-$arch/dashvane.exe" "$(zip_exe "$arch")" ||
            fail "the $arch installer's dashvane.exe is not the zip's"
    done
}

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Dashvane'

# The value of the uninstaller's registry entry NAME.
registered()
{
    wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
        awk -v v="$1" '$1 == v { sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print }'
}

# Nothing of the program left but, after an uninstaller run in place, the
# uninstaller itself (a running program cannot delete its own file).
installed_files_gone()
{
    local left
    left=$(ls -A "$program_dir" 2>/dev/null | paste -sd ' ')
    [ "$left" = "${1:-}" ] && [ ! -e "$shortcut" ] && ! wine reg query "$uninstall_key" >/dev/null 2>&1
}

what_is_left() { echo "$(ls -A "$program_dir" 2>/dev/null | paste -sd ' ') $(ls "$shortcut" 2>/dev/null)"; }

# The 64-bit installer with /S into a fresh prefix; the program from its
# Start-menu shortcut, which starts it in Documents (where Logging on
# writes the log); then the uninstaller, which leaves the log alone.
case_installer_under_wine()
{
    local setup=$dist/dashvane-$version-win64-setup.exe
    # Documents of the prefix is linked to $HOME: a home of this run's own.
    export HOME=$OUT_DIR/home
    rm -rf "$HOME"
    mkdir -p "$HOME"
    make_prefix
    local user_dir
    user_dir=$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')
    [ -n "$user_dir" ] || fail "no user profile in the prefix"
    program_dir="$WINEPREFIX/drive_c/Program Files/Dashvane"
    shortcut="$(winepath -u "$user_dir" 2>/dev/null)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Dashvane.lnk"
    local documents
    documents=$(winepath -u "$(wine cmd /c 'echo %USERPROFILE%\Documents' 2>/dev/null | tr -d '\r')" 2>/dev/null)
    [ -d "$documents" ] || fail "no Documents folder in the prefix ($documents)"

    wine "$setup" /S >"$OUT_DIR/setup.log" 2>&1 || fail "the installer failed (exit code $?)"
    expect_eq "installed files" "$(ls "$program_dir" 2>/dev/null | sort | paste -sd ' ')" \
        "LICENSE.txt README.txt dashvane.exe uninstall.exe"
    cmp -s "$program_dir/dashvane.exe" "$(zip_exe win64)" || fail "the installed dashvane.exe is not the zip's"
    [ -f "$shortcut" ] || fail "no Start-menu shortcut at $shortcut"
    expect_eq "registered version" "$(registered DisplayVersion)" "$version"
    expect_eq "registered uninstaller" "$(registered QuietUninstallString)" '"C:\Program Files\Dashvane\uninstall.exe" /S'

    start_peer
    map_com1 "$PEER_PTY"
    # As a click on the shortcut does it; start /wait ends with the program.
    (cd "$OUT_DIR" && exec wine start /wait "$(winepath -w "$shortcut" 2>/dev/null)") >"$OUT_DIR/program.log" 2>&1 &
    PROGRAM_PID=$!
    wait_for_title "Dashvane V0.3"
    choose_menu alt+l Return
    wait_until "the log in Documents" test -s "$documents/engine details.csv" ||
        fail "Logging on wrote no engine details.csv in Documents"
    [ ! -e "$program_dir/engine details.csv" ] || fail "the log went into Program Files"
    choose_menu alt+f x
    wait_for_exit
    expect_eq "exit code after File, Exit" "$EXIT_CODE" 0

    # With _?= the uninstaller runs where it is and returns when done;
    # NSIS takes the rest of the command line as the folder, unquoted, so
    # it goes in as words without spaces.
    wine "$program_dir/uninstall.exe" /S '_?=C:\Program' 'Files\Dashvane' >"$OUT_DIR/uninstall.log" 2>&1 ||
        fail "the uninstaller failed (exit code $?)"
    wait_until "the program's files gone" installed_files_gone uninstall.exe ||
        fail "left after uninstalling in place: $(what_is_left)"

    # As Windows runs it (QuietUninstallString): the uninstaller copies
    # itself away, returns at once, and takes its folder too.
    wine "$setup" /S >>"$OUT_DIR/setup.log" 2>&1 || fail "the second install failed (exit code $?)"
    wine "$program_dir/uninstall.exe" /S >>"$OUT_DIR/uninstall.log" 2>&1 || fail "the uninstaller failed (exit code $?)"
    wait_until "the program's folder gone" installed_files_gone ||
        fail "left after uninstalling: $(what_is_left)"
    [ ! -e "$program_dir" ] || fail "the uninstaller left the folder $program_dir"
    [ -s "$documents/engine details.csv" ] || fail "the uninstaller removed the user's log"
}

# The files the Linux programs install, under their prefix.
linux_files="bin/dashvane
bin/dashvane-cli
bin/dashvane-ecusim
lib/udev/rules.d/60-dashvane-usb-serial.rules
share/applications/dashvane.desktop
share/bash-completion/completions/dashvane-cli
share/bash-completion/completions/dashvane-ecusim
share/doc/dashvane/copyright
share/icons/hicolor/scalable/apps/dashvane.svg
share/man/man1/dashvane-cli.1.gz
share/man/man1/dashvane-ecusim.1.gz
share/man/man1/dashvane.1.gz"

files_under() { [ ! -d "$1" ] || (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort); }

# Installed files that are what they claim: the entry valid, the man pages
# gzipped and titled with the version, the completion for both programs, the udev rule early enough for uaccess,
# the programs runnable with their version.
check_installed_tree()
{
    local tree=$1 program
    desktop-file-validate "$tree/share/applications/dashvane.desktop" || fail "the desktop entry is not valid"
    grep -qx 'Exec=dashvane' "$tree/share/applications/dashvane.desktop" || fail "the desktop entry does not run dashvane"
    for program in dashvane dashvane-cli dashvane-ecusim; do
        local page=$tree/share/man/man1/$program.1.gz
        gzip -t "$page" || fail "$program.1.gz is not gzip"
        zcat "$page" | grep -q "^\.TH \"$program\" \"1\" \"[^\"]*\" \"$program $version\"" ||
            fail "$program.1.gz has no title with the version"
        zcat "$page" | grep -q '^\.SH EXIT STATUS' || fail "$program.1.gz has no EXIT STATUS"
        expect_eq "$program --version" "$("$tree/bin/$program" --version)" "$program $version"
    done
    for program in dashvane-cli dashvane-ecusim; do
        grep -q "^complete -F _dashvane_[a-z]* $program\$" "$tree/share/bash-completion/completions/$program" ||
            fail "the completion for $program does not complete it"
    done
    grep -q '^License: GPL-3+$' "$tree/share/doc/dashvane/copyright" || fail "the copyright file names no GPL-3+"
    local rule=$tree/lib/udev/rules.d/60-dashvane-usb-serial.rules
    grep -q 'TAG+="uaccess"' "$rule" || fail "the udev rule gives no uaccess"
    [ "$(basename "$rule" | cut -d- -f1)" -lt 73 ] || fail "the udev rule comes after 73-seat-late"
}

case_debian_package()
{
    local deb=$dist/dashvane_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "no $deb"
    expect_eq "package" "$(dpkg-deb -f "$deb" Package Version | paste -sd ' ')" "Package: dashvane Version: $version"
    expect_eq "package files" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort)" \
        "$linux_files"
    # The dependencies are what dpkg-shlibdeps found in the programs.
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    local lib
    for lib in libc6 libgtk-3-0 libcairo2 libstdc++6; do
        printf '%s' "$depends" | grep -q "\b$lib\b" || fail "Depends lacks $lib: $depends"
    done
    local control=$OUT_DIR/deb-control
    rm -rf "$control"
    dpkg-deb -e "$deb" "$control" || fail "cannot read the control part"
    expect_eq "control files (no maintainer scripts)" "$(ls "$control" | paste -sd ' ')" "control md5sums"
    local tree=$OUT_DIR/deb-files
    rm -rf "$tree"
    dpkg-deb -x "$deb" "$tree" || fail "cannot unpack the package"
    check_installed_tree "$tree/usr"

    # Installed and removed by dpkg in a root of its own (its dependencies
    # are the machine's, which that root does not know of).
    local root=$OUT_DIR/dpkg-root
    rm -rf "$root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    : >"$root/var/lib/dpkg/available"
    local -a dpkg_root=(dpkg --root="$root" --log=/dev/null --force-depends)
    [ "$(id -u)" -eq 0 ] || dpkg_root+=(--force-not-root)
    "${dpkg_root[@]}" -i "$deb" >"$OUT_DIR/dpkg-install.log" 2>&1 ||
        fail "dpkg -i failed: $(tail -n 3 "$OUT_DIR/dpkg-install.log")"
    expect_eq "installed by dpkg" "$(files_under "$root/usr")" "$linux_files"
    expect_eq "package status" "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' dashvane)" \
        "install ok installed"
    "${dpkg_root[@]}" --purge dashvane >"$OUT_DIR/dpkg-remove.log" 2>&1 ||
        fail "dpkg --purge failed: $(tail -n 3 "$OUT_DIR/dpkg-remove.log")"
    expect_eq "left by dpkg --purge" "$(files_under "$root/usr")" ""
}

# `cmake --install` of the native build into a prefix: the same files in
# the standard places.
case_cmake_install()
{
    local prefix=$OUT_DIR/install/usr/local
    rm -rf "$OUT_DIR/install"
    cmake --install "$build/native" --prefix "$prefix" >"$OUT_DIR/cmake-install.log" 2>&1 ||
        fail "cmake --install failed: $(tail -n 3 "$OUT_DIR/cmake-install.log")"
    expect_eq "installed by cmake" "$(files_under "$prefix")" "$linux_files"
    check_installed_tree "$prefix"
}

start_xvfb
run_case "the zips and their programs" case_zips
run_case "what the installers hold" case_installer_contents
run_case "the 64-bit installer under Wine" case_installer_under_wine
run_case "the Debian package" case_debian_package
run_case "cmake --install" case_cmake_install
log "dist tests: $passes passed, $failures failed"
[ "$failures" -eq 0 ]

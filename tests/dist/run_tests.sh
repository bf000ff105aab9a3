#!/usr/bin/env bash
# The release files of make dist, as an owner and as each platform's own
# checkers see them: the Windows zips and installers (the 64-bit installer
# run under Wine into fresh prefixes: installed for the user alone,
# started from its shortcut, upgraded over itself, uninstalled, and
# replacing a machine-wide 0.3), the PE files' machine, imports, version
# and ASLR/DEP flags, the two Debian packages' contents and dependencies,
# lintian and hardening-check on them, their install and removal in a
# throw-away root, and `cmake --install`.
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
system_init "$dist/dashvane-$version-win64-setup.exe" "$build/windows/tests/winctl.exe" "$build/dist-tests" \
    "$build/native/dashvane-ecusim"
for tool in unzip 7zz dpkg dpkg-deb desktop-file-validate lintian hardening-check makensis readelf; do
    command -v "$tool" >/dev/null || { log "missing tool: $tool (make deps-test)"; exit 1; }
done

# The .ico its build made, which both programs and the installer carry.
icon_of() { if [ "$1" = win32 ]; then echo "$build/windows32/icon/dashvane.ico"; else echo "$build/windows/icon/dashvane.ico"; fi; }

# Lines that end in CR LF, and no line that does not.
crlf_text() { [ -s "$1" ] && ! grep -qv $'\r$' "$1"; }

# zip_exe ARCH [PROGRAM]: the PROGRAM.exe (dashvane.exe) of that zip, as a
# file of this run.
zip_exe()
{
    local program=${2:-dashvane}
    local file=$OUT_DIR/$program-$1.exe
    unzip -p "$dist/dashvane-$version-$1.zip" "dashvane-$version-$1/$program.exe" >"$file" && [ -s "$file" ] ||
        fail "no $program.exe in the $1 zip"
    printf '%s' "$file"
}

# The installed files, as ls lists them.
installed_files="LICENSE.txt README.txt check-the-cable.cmd dashvane-cli.exe dashvane.exe installed-files.txt uninstall.exe"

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
            "$name/ $name/LICENSE.txt $name/README.txt $name/check-the-cable.cmd $name/dashvane-cli.exe $name/dashvane.exe"
        dir=$OUT_DIR/zip
        rm -rf "$dir"
        unzip -q "$dist/$name.zip" -d "$dir" || fail "cannot unzip $name.zip"
        crlf_text "$dir/$name/README.txt" || fail "$name README.txt is not CR LF text"
        crlf_text "$dir/$name/LICENSE.txt" || fail "$name LICENSE.txt is not CR LF text"
        crlf_text "$dir/$name/check-the-cable.cmd" || fail "$name check-the-cable.cmd is not CR LF text"
        local word
        for word in "Windows 7" "7680 baud" '"engine details.csv"' "Documents" "dashvane-cli.exe" "$version" \
            '"Check the cable"' '"Read the fault codes"' "dashvane-cli faults --port COM3"; do
            grep -qF "$word" "$dir/$name/README.txt" || fail "$name README.txt does not name $word"
        done
        grep -q "GNU GENERAL PUBLIC LICENSE" "$dir/$name/LICENSE.txt" || fail "$name LICENSE.txt is not the GPL"
        local program
        for program in dashvane dashvane-cli; do
            pe_check "$dir/$name/$program.exe" --machine "$machine" --version "$version" \
                --imports "$tests_dir/windows7-imports.txt" --aslr-dep --icon "$(icon_of "$arch")"
        done
    done
    # Wine cannot run it here (no i386 architecture): built is what is checked.
    pe_check "$build/windows32/tests/unit_tests.exe" --machine i386
}

# Both installers hold the program of their zip, its README and licence,
# and make the uninstaller; nothing else but NSIS's own plug-ins. Each asks
# for no elevation and carries the project's icon, made from the SVG.
case_installer_contents()
{
    local arch machine listing setup
    for arch in win64 win32; do
        machine=amd64
        [ "$arch" = win32 ] && machine=i386
        setup=$dist/dashvane-$version-$arch-setup.exe
        listing=$(7zz l -slt "$setup") || fail "7zz cannot read the $arch installer"
        expect_eq "$arch installer files" \
            "$(printf '%s\n' "$listing" | sed -n 's/^Path = //p' | sed 1d | grep -v '^\$PLUGINSDIR/' | sort | paste -sd ' ')" \
            "${installed_files/ installed-files.txt/}" # the list is written by the install
        rm -rf "$OUT_DIR/setup-$arch"
        local program
        for program in dashvane dashvane-cli; do
            7zz x -y -o"$OUT_DIR/setup-$arch" "$setup" "$program.exe" >/dev/null ||
                fail "cannot extract $program.exe from the $arch installer"
            cmp -s "$OUT_DIR/setup-$arch/$program.exe" "$(zip_exe "$arch" "$program")" ||
                fail "the $arch installer's $program.exe is not the zip's"
        done
        local build_dir=$build/windows
        [ "$arch" = win32 ] && build_dir=$build/windows32
        pe_check "$setup" --machine "$machine" --execution-level asInvoker --icon "$build_dir/icon/dashvane.ico"
    done
}

uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\Dashvane'
user_key="HKCU\\$uninstall_key"
machine_key="HKLM\\$uninstall_key"

# registered NAME [KEY] [VIEW]: the value of the uninstall entry's NAME
# (KEY: the user's entry by default; VIEW: 64 or 32, the registry view).
registered()
{
    wine reg query "${2:-$user_key}" /v "$1" /reg:"${3:-64}" 2>/dev/null | tr -d '\r' |
        awk -v v="$1" '$1 == v { sub(/^[ \t]*[^ \t]+[ \t]+[^ \t]+[ \t]+/, ""); print }'
}

# True while the key is there, in either registry view.
key_exists() { wine reg query "$1" /reg:64 >/dev/null 2>&1 || wine reg query "$1" /reg:32 >/dev/null 2>&1; }

# A fresh prefix with a home of this run's own (the prefix's Documents is
# linked to $HOME), for one case (each runs in a subshell); sets
# program_dir, shortcut, documents, machine_dirs.
fresh_windows_user()
{
    # The case's own prefix: its Wine server (and a program the installer
    # started) ends with the case.
    trap 'stop_program; stop_peer; wineserver -k 2>/dev/null' EXIT
    export HOME=$OUT_DIR/home-$1
    rm -rf "$HOME"
    mkdir -p "$HOME"
    export WINEPREFIX=$OUT_DIR/prefix-$1
    make_prefix
    local user_dir
    user_dir=$(winepath -u "$(wine cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')" 2>/dev/null)
    [ -d "$user_dir" ] || fail "no user profile in the prefix"
    program_dir="$user_dir/AppData/Local/Programs/Dashvane"
    shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Dashvane.lnk"
    tools_dir="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Dashvane"
    documents=$(winepath -u "$(wine cmd /c 'echo %USERPROFILE%\Documents' 2>/dev/null | tr -d '\r')" 2>/dev/null)
    [ -d "$documents" ] || fail "no Documents folder in the prefix ($documents)"
    machine_dirs=("$WINEPREFIX/drive_c/Program Files/Dashvane" "$WINEPREFIX/drive_c/Program Files (x86)/Dashvane")
}

# Nothing of the program left but, after an uninstaller run in place, the
# uninstaller itself (a running program cannot delete its own file).
installed_files_gone()
{
    local left
    left=$(ls -A "$program_dir" 2>/dev/null | paste -sd ' ')
    [ "$left" = "${1:-}" ] && [ ! -e "$shortcut" ] && [ ! -e "$tools_dir" ] && ! key_exists "$user_key"
}

what_is_left() { echo "$(ls -A "$program_dir" 2>/dev/null | paste -sd ' ') $(ls -d "$shortcut" "$tools_dir" 2>/dev/null)"; }

# PATH is neither the user's nor the machine's business of the installer:
# nothing of it names the program's folder.
path_untouched()
{
    local key
    for key in 'HKCU\Environment' 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment'; do
        ! wine reg query "$key" 2>/dev/null | grep -qi dashvane || fail "$1: $key names dashvane"
    done
}

# lnk_command LNK: the shortcut's target, arguments and working folder, a
# line each (the shell link format's string data; Unicode strings).
lnk_command()
{
    "$python" - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", data, 0x14)[0]
at = 0x4C
if flags & 0x1:  # an item ID list
    at += 2 + struct.unpack_from("<H", data, at)[0]
target = ""
if flags & 0x2:  # link info: the local base path
    info = data[at:]
    base = struct.unpack_from("<I", info, 16)[0]
    target = info[base:info.index(b"\0", base)].decode("mbcs" if sys.platform == "win32" else "latin-1")
    at += struct.unpack_from("<I", info, 0)[0]
strings = {}
for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "dir"), (0x20, "args"), (0x40, "icon")):
    if flags & bit:
        count = struct.unpack_from("<H", data, at)[0]
        size = count * 2 if flags & 0x80 else count
        raw = data[at + 2:at + 2 + size]
        strings[name] = raw.decode("utf-16-le" if flags & 0x80 else "latin-1").rstrip("\0")
        at += 2 + size
print(target)
print(strings.get("args", ""))
print(strings.get("dir", ""))
PY
}

export_hklm()
{
    wine reg export 'HKLM\Software' "$(winepath -w "$OUT_DIR/hklm.reg" 2>/dev/null)" /y >/dev/null 2>"$OUT_DIR/hklm.err"
}

# Nothing machine-wide: Wine has no UAC, so a write there would succeed
# unnoticed; the per-user installer must make none.
nothing_machine_wide()
{
    local dir
    for dir in "${machine_dirs[@]}"; do
        [ ! -e "$dir" ] || fail "$1: $dir exists"
    done
    # An export has failed once under load, with nothing of the install to
    # blame: ask again before calling it a failure, and keep what it said.
    wait_until "HKLM\\Software exported" export_hklm ||
        fail "cannot export HKLM\\Software: $(tail -n 2 "$OUT_DIR/hklm.err")"
    ! iconv -f UTF-16 -t UTF-8 "$OUT_DIR/hklm.reg" | grep -qi dashvane ||
        fail "$1: HKLM holds: $(iconv -f UTF-16 -t UTF-8 "$OUT_DIR/hklm.reg" | grep -i dashvane | head -n 3)"
}

# The installed files and the Apps entry of the user's install.
check_user_install()
{
    local what=$1
    expect_eq "$what: installed files" "$(ls "$program_dir" 2>/dev/null | sort | paste -sd ' ')" "$installed_files"
    expect_eq "$what: folders in Programs" "$(ls "$(dirname "$program_dir")" | paste -sd ' ')" "Dashvane"
    cmp -s "$program_dir/dashvane.exe" "$(zip_exe win64)" || fail "$what: the installed dashvane.exe is not the zip's"
    [ -f "$shortcut" ] || fail "$what: no Start-menu shortcut at $shortcut"
    cmp -s "$program_dir/dashvane-cli.exe" "$(zip_exe win64 dashvane-cli)" ||
        fail "$what: the installed dashvane-cli.exe is not the zip's"
    expect_eq "$what: the shortcuts of the headless program" "$(ls "$tools_dir" 2>/dev/null | paste -sd '|')" \
        "Check the cable.lnk|Dashvane Workshop.lnk|README.lnk|Read the fault codes.lnk"
    path_untouched "$what"
    local dir
    dir=$(winepath -w "$program_dir" 2>/dev/null)
    expect_eq "$what: DisplayName" "$(registered DisplayName)" "Dashvane"
    expect_eq "$what: DisplayVersion" "$(registered DisplayVersion)" "$version"
    expect_eq "$what: Publisher" "$(registered Publisher)" "Dashvane"
    expect_eq "$what: DisplayIcon" "$(registered DisplayIcon)" "$dir\\dashvane.exe,0"
    expect_eq "$what: InstallLocation" "$(registered InstallLocation)" "$dir"
    expect_eq "$what: UninstallString" "$(registered UninstallString)" "\"$dir\\uninstall.exe\""
    expect_eq "$what: QuietUninstallString" "$(registered QuietUninstallString)" "\"$dir\\uninstall.exe\" /S"
    # In KB, as the Apps list reads it: the files' size, give or take the
    # rounding of each file.
    local size kb
    size=$(registered EstimatedSize)
    kb=$(( $(cat "$program_dir"/* | wc -c) / 1024 ))
    [[ "$size" =~ ^0x[0-9a-f]+$ ]] && [ $((size)) -ge $((kb - 4)) ] && [ $((size)) -le $((kb + 4)) ] ||
        fail "$what: EstimatedSize $size, the files take $kb KB"
}

# shortcut_runs NAME.lnk ECUSIM_ARGS...: the shortcut's command as a click
# runs it (its target and arguments, in its folder), against the simulator
# on COM1, a key typed for the console's pause; its output in
# $OUT_DIR/shortcut.out.
shortcut_runs()
{
    local lnk=$tools_dir/$1 command
    shift
    mapfile -t command < <(lnk_command "$lnk")
    expect_eq "$(basename "$lnk")'s target" "${command[0]}" 'C:\windows\system32\cmd.exe'
    expect_eq "$(basename "$lnk")'s folder" "${command[2]}" "$(winepath -w "$documents" 2>/dev/null)"
    printf '@%s %s\r\n' "${command[0]}" "${command[1]}" >"$OUT_DIR/shortcut.bat"
    start_ecusim shortcut "$@"
    map_com1 "$PEER_PTY"
    (cd "$documents" && printf "${shortcut_input:-x\r\n}" | wine cmd /c "$(winepath -w "$OUT_DIR/shortcut.bat" 2>/dev/null)") 2>&1 |
        tr -d '\r' >"$OUT_DIR/shortcut.out"
    wait_for_peer_exit
    grep -q '^Press any key to continue' "$OUT_DIR/shortcut.out" ||
        fail "$(basename "$lnk") does not wait for a key: $(tail -n 3 "$OUT_DIR/shortcut.out")"
}

# The headless program's two shortcuts: the fault codes from the first
# port, and the check of every port; each waits for a key.
case_cli_shortcuts()
{
    fresh_windows_user cli
    wine "$dist/dashvane-$version-win64-setup.exe" /S >"$OUT_DIR/setup.log" 2>&1 || fail "the installer failed (exit code $?)"
    shortcut_runs "Read the fault codes.lnk" --engine 16v --ram-errors 0x21,0x04,0x00
    expect_eq "the fault codes read" "$(grep -A3 '^RAM faults' "$OUT_DIR/shortcut.out" | paste -sd '|')" \
        "RAM faults (error bytes 21 04 00 (decimal 33 4 0)):|  VAE open or closed|  Lambda sensor|  Eprom, eeprom, or ram"
    expect_eq "the requests" "$(awk '$2 == "rx" { print $3 }' "$SIM_TRANSCRIPT" | head -6 | paste -sd ' ')" \
        "0x0f 0x10 0x11 0x1d 0x1e 0x1f"
    # Enter for 16V NA, then a key for the pause.
    shortcut_input='\r\nx\r\n' shortcut_runs "Check the cable.lnk" --engine 16v
    grep -qx 'COM1' "$OUT_DIR/shortcut.out" && grep -Eq '^  open +ok' "$OUT_DIR/shortcut.out" ||
        fail "Check the cable checked no COM1: $(head -n 5 "$OUT_DIR/shortcut.out" | paste -sd '|')"
    grep -qx 'COM1: the cable answers; the ECU answered 15 of 15 requests' "$OUT_DIR/shortcut.out" ||
        fail "Check the cable did not poll the ECU on COM1: $(grep -A12 '^COM1$' "$OUT_DIR/shortcut.out" | paste -sd '|')"
    expect_eq "Check the cable's requests are live-data ones" \
        "$(awk '$2 == "rx" { print $3 }' "$SIM_TRANSCRIPT" | sort -u | grep -vcE '^0x(0[1-9a-f]|1[01])$')" 0
    cp "$OUT_DIR/shortcut.out" "$OUT_DIR/check-the-cable.txt"
}

# The 64-bit installer with /S into a fresh prefix, for the user alone;
# the program from its Start-menu shortcut, which starts it in Documents
# (where Logging on writes the log); the same installer again over it
# (an upgrade in place); a newer install refused; then the uninstaller,
# which leaves the log alone.
case_installer_under_wine()
{
    local setup=$dist/dashvane-$version-win64-setup.exe
    fresh_windows_user user

    wine "$setup" /S >"$OUT_DIR/setup.log" 2>&1 || fail "the installer failed (exit code $?)"
    check_user_install "installed"
    nothing_machine_wide "installed"

    start_peer
    map_com1 "$PEER_PTY"
    # As a click on the shortcut does it; start /wait ends with the program.
    (cd "$OUT_DIR" && exec wine start /wait "$(winepath -w "$shortcut" 2>/dev/null)") >"$OUT_DIR/program.log" 2>&1 &
    PROGRAM_PID=$!
    wait_for_title "Dashvane V0.3"
    choose_menu alt+l Return
    wait_until "the log in Documents" test -s "$documents/engine details.csv" ||
        fail "Logging on wrote no engine details.csv in Documents"
    [ ! -e "$program_dir/engine details.csv" ] || fail "the log went into the program's folder"
    choose_menu alt+f x
    wait_for_exit
    expect_eq "exit code after File, Exit" "$EXIT_CODE" 0
    local log_sum
    log_sum=$(md5sum <"$documents/engine details.csv")

    wine "$setup" /S >>"$OUT_DIR/setup.log" 2>&1 || fail "the install over the installed one failed (exit code $?)"
    check_user_install "upgraded in place"
    nothing_machine_wide "upgraded in place"
    expect_eq "the log after the upgrade" "$(md5sum <"$documents/engine details.csv")" "$log_sum"

    # An installed newer version stays, unless the user says otherwise.
    wine reg add "$user_key" /v DisplayVersion /d 99.0 /f >/dev/null 2>&1
    wine "$setup" /S >>"$OUT_DIR/setup.log" 2>&1
    expect_eq "exit code over a newer version" "$?" 2
    expect_eq "the version over a newer one" "$(registered DisplayVersion)" "99.0"
    wine reg add "$user_key" /v DisplayVersion /d "$version" /f >/dev/null 2>&1

    # With _?= the uninstaller runs where it is and returns when done;
    # NSIS takes the rest of the command line as the folder, unquoted, so
    # it goes in as words split at its spaces (a user name may have some).
    local -a in_place
    read -r -a in_place <<<"_?=$(winepath -w "$program_dir" 2>/dev/null)"
    wine "$program_dir/uninstall.exe" /S "${in_place[@]}" >"$OUT_DIR/uninstall.log" 2>&1 ||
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
    expect_eq "the log after uninstalling" "$(md5sum <"$documents/engine details.csv")" "$log_sum"
    nothing_machine_wide "uninstalled"
}

setup_title="Dashvane $version Setup"
installer_controls() { winctl controls "$setup_title"; }
# The whole list first: grep -q would end the pipe early, failing it.
page_has()
{
    local controls
    controls=$(installer_controls)
    grep -qxF "$1" <<<"$controls"
}
program_window_gone() { ! xwindow_named "Dashvane V0.3"; }

# The installer's pages as a user clicks through them: the licence shown
# for information with Next (the GPL asks nobody to agree), the folder,
# and the last page's "Run Dashvane", ticked, which starts the program in
# Documents as the shortcut does.
case_installer_pages()
{
    fresh_windows_user pages
    start_peer
    map_com1 "$PEER_PTY"
    wine "$dist/dashvane-$version-win64-setup.exe" >"$OUT_DIR/setup-pages.log" 2>&1 &
    PROGRAM_PID=$!
    wait_until "the licence page" page_has $'Static\tLicence' ||
        fail "no licence page: $(installer_controls | cut -c 1-80 | paste -sd '|')"
    page_has $'Button\tNext >' || fail "the licence page has no Next: $(installer_controls | cut -c 1-80 | paste -sd '|')"
    local licence_page
    licence_page=$(installer_controls)
    ! grep -qiE $'^Button\t.*agree' <<<"$licence_page" || fail "the licence page asks to agree"
    winctl click "$setup_title" "Next >" || fail "cannot click Next"
    wait_until "the folder page" page_has $'Button\tInstall' || fail "no folder page after the licence"
    winctl click "$setup_title" "Install" || fail "cannot click Install"
    wait_until "the last page, Run Dashvane ticked" page_has $'Button\tRun Dashvane\tticked' ||
        fail "no Run Dashvane on the last page: $(installer_controls | paste -sd '|')"
    page_has $'Button\tShow the README\tunticked' || fail "the last page does not offer the README: $(installer_controls | paste -sd '|')"
    winctl click "$setup_title" "Finish" || fail "cannot click Finish"
    wait_for_title "Dashvane V0.3"
    choose_menu alt+l Return
    wait_until "the log in Documents" test -s "$documents/engine details.csv" ||
        fail "the program run from the last page wrote no engine details.csv in Documents"
    choose_menu alt+f x
    wait_until "the program ended" program_window_gone || fail "the program did not end on File, Exit"
    check_user_install "installed by its pages"
}

# Asked to install into a folder of the user's (/D=Documents): the
# programs go into a Dashvane folder inside it. The user's README.txt and
# LICENSE.txt there stay as they were through the install and the
# uninstall, and the size in the Apps list is the program's alone, not
# that of the photos beside it.
case_installer_own_folder()
{
    fresh_windows_user own
    local chosen=$documents
    printf 'my notes\r\n' >"$chosen/README.txt"
    printf 'my licence\r\n' >"$chosen/LICENSE.txt"
    mkdir -p "$chosen/photos"
    head -c $((8 * 1024 * 1024)) /dev/zero >"$chosen/photos/big.jpg"
    wine "$dist/dashvane-$version-win64-setup.exe" /S "/D=$(winepath -w "$chosen" 2>/dev/null)" >"$OUT_DIR/setup.log" 2>&1 ||
        fail "the installer failed (exit code $?)"
    program_dir=$chosen/Dashvane
    expect_eq "installed files" "$(ls "$program_dir" 2>/dev/null | sort | paste -sd ' ')" "$installed_files"
    expect_eq "InstallLocation" "$(registered InstallLocation)" "$(winepath -w "$program_dir" 2>/dev/null)"
    expect_eq "the user's README.txt after the install" "$(cat "$chosen/README.txt")" $'my notes\r'
    expect_eq "the user's LICENSE.txt after the install" "$(cat "$chosen/LICENSE.txt")" $'my licence\r'
    local size kb
    size=$(registered EstimatedSize)
    kb=$(( $(cat "$program_dir"/* | wc -c) / 1024 ))
    [[ "$size" =~ ^0x[0-9a-f]+$ ]] && [ $((size)) -ge $((kb - 4)) ] && [ $((size)) -le $((kb + 4)) ] ||
        fail "EstimatedSize $size, the program's files take $kb KB"
    wine "$program_dir/uninstall.exe" /S >"$OUT_DIR/uninstall.log" 2>&1 || fail "the uninstaller failed (exit code $?)"
    wait_until "the program's files gone" installed_files_gone || fail "left after uninstalling: $(what_is_left)"
    [ ! -e "$program_dir" ] || fail "the uninstaller left the folder $program_dir"
    expect_eq "the user's README.txt after the uninstall" "$(cat "$chosen/README.txt" 2>/dev/null)" $'my notes\r'
    expect_eq "the user's LICENSE.txt after the uninstall" "$(cat "$chosen/LICENSE.txt" 2>/dev/null)" $'my licence\r'
    [ -f "$chosen/photos/big.jpg" ] || fail "the uninstaller took the user's photos"
}

# 0.3 as released installed machine-wide (Program Files, HKLM); the
# per-user installer finds it and has its own uninstaller remove it, so
# one Dashvane is left in the Apps list.
case_installer_replaces_machine_wide()
{
    local old_setup=$OUT_DIR/dashvane-0.3-machine-wide-setup.exe
    makensis -V2 -NOCD -DVERSION=0.3 -DVERSION_QUAD=0.3.0.0 -DARCH=win64 -DNSIS_TARGET=amd64-unicode \
        -DSTAGE="$build/windows/dist-stage/dashvane-$version-win64" -DOUTFILE="$old_setup" \
        "$tests_dir/machine-wide-0.3.nsi" >"$OUT_DIR/makensis-old.log" 2>&1 ||
        fail "cannot make the machine-wide installer: $(tail -n 3 "$OUT_DIR/makensis-old.log")"
    fresh_windows_user machine
    wine "$old_setup" /S >"$OUT_DIR/setup-old.log" 2>&1 || fail "the machine-wide installer failed (exit code $?)"
    [ -f "${machine_dirs[0]}/dashvane.exe" ] && key_exists "$machine_key" ||
        fail "the machine-wide 0.3 is not installed as it was released"

    wine "$dist/dashvane-$version-win64-setup.exe" /S >"$OUT_DIR/setup.log" 2>&1 ||
        fail "the installer failed (exit code $?)"
    ! key_exists "$machine_key" || fail "the machine-wide entry is still there"
    [ ! -e "${machine_dirs[0]}" ] || fail "left of the machine-wide install: $(ls -A "${machine_dirs[0]}" | paste -sd ' ')"
    check_user_install "over the machine-wide 0.3"
    nothing_machine_wide "over the machine-wide 0.3"
}

# The files of each Debian package, under /usr; `cmake --install` puts
# both lists under its prefix.
cli_files="bin/dashvane-cli
bin/dashvane-ecusim
lib/udev/rules.d/60-dashvane-usb-serial.rules
share/applications/dashvane-workshop.desktop
share/bash-completion/completions/dashvane-cli
share/bash-completion/completions/dashvane-ecusim
share/doc/dashvane-cli/README.md
share/doc/dashvane-cli/changelog.gz
share/doc/dashvane-cli/copyright
share/man/man1/dashvane-cli.1.gz
share/man/man1/dashvane-ecusim.1.gz"
desktop_files="bin/dashvane
share/applications/dashvane.desktop
share/doc/dashvane/changelog.gz
share/doc/dashvane/copyright
share/icons/hicolor/scalable/apps/dashvane.svg
share/man/man1/dashvane.1.gz
share/metainfo/org.dashvane.dashvane.metainfo.xml"
linux_files=$(printf '%s\n%s\n' "$cli_files" "$desktop_files" | sort)

deb_arch=$(dpkg --print-architecture)
cli_deb=$dist/dashvane-cli_${version}_$deb_arch.deb
desktop_deb=$dist/dashvane_${version}_$deb_arch.deb

files_under() { [ ! -d "$1" ] || (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort); }

# Installed files that are what they claim: the entry valid, the man pages
# gzipped and titled with the version, the completion for both headless
# programs, each package's changelog at this version and copyright with its
# year, the udev rule early enough for uaccess and for both kinds of USB
# serial adapter, the programs runnable with their version.
check_installed_tree()
{
    local tree=$1 program package
    desktop-file-validate "$tree/share/applications/dashvane.desktop" || fail "the desktop entry is not valid"
    grep -qx 'Exec=dashvane' "$tree/share/applications/dashvane.desktop" || fail "the desktop entry does not run dashvane"
    desktop-file-validate "$tree/share/applications/dashvane-workshop.desktop" || fail "the workshop's entry is not valid"
    grep -qx 'Exec=dashvane-cli serve --open' "$tree/share/applications/dashvane-workshop.desktop" ||
        fail "the workshop's entry does not run dashvane-cli serve --open"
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
    for package in dashvane dashvane-cli; do
        local doc=$tree/share/doc/$package
        grep -q '^License: GPL-3+$' "$doc/copyright" || fail "$package's copyright file names no GPL-3+"
        grep -Eq '^Copyright: [0-9]{4}' "$doc/copyright" || fail "$package's copyright file has no year"
        zcat "$doc/changelog.gz" >"$OUT_DIR/changelog" || fail "$package's changelog.gz is not gzip"
        expect_eq "$package's changelog version" "$(dpkg-parsechangelog -l "$OUT_DIR/changelog" -S Version)" "$version"
    done
    local rule=$tree/lib/udev/rules.d/60-dashvane-usb-serial.rules
    "$python" "$tests_dir/udev_matches.py" "$rule" || fail "the udev rule matches other devices than the cables'"
    [ "$(basename "$rule" | cut -d- -f1)" -lt 73 ] || fail "the udev rule comes after 73-seat-late"
    local metainfo=$tree/share/metainfo/org.dashvane.dashvane.metainfo.xml says
    says=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) ||
        fail "appstreamcli validate --pedantic: $(paste -sd '|' <<<"$says")"
    grep -q '<launchable type="desktop-id">dashvane.desktop</launchable>' "$metainfo" ||
        fail "the metainfo does not launch dashvane.desktop"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
    cmp -s "$tree/share/doc/dashvane-cli/README.md" "$repo/README.md" || fail "the README is not in dashvane-cli's doc"
}

# Both packages: their fields, files and dependencies (the headless one
# with nothing of GTK, in its fields or its programs), then the headless
# one installed alone by dpkg into a root of its own and run there, the
# desktop one beside it, both purged.
case_debian_packages()
{
    local deb package
    for deb in "$cli_deb" "$desktop_deb"; do
        [ -f "$deb" ] || fail "no $deb"
        package=$(dpkg-deb -f "$deb" Package)
        expect_eq "$package version and source" "$(dpkg-deb -f "$deb" Version Source | paste -sd ' ')" \
            "Version: $version Source: dashvane"
        dpkg-deb -f "$deb" Maintainer | grep -q 'placeholder' || fail "$package's maintainer is not the marked placeholder"
        local control=$OUT_DIR/deb-control
        rm -rf "$control"
        dpkg-deb -e "$deb" "$control" || fail "cannot read the control part"
        expect_eq "$package control files (no maintainer scripts)" "$(ls "$control" | paste -sd ' ')" "control md5sums"
    done
    expect_eq "packages" "$(dpkg-deb -f "$cli_deb" Package) $(dpkg-deb -f "$desktop_deb" Package)" "dashvane-cli dashvane"
    deb_files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | sort; }
    expect_eq "dashvane-cli files" "$(deb_files "$cli_deb")" "$cli_files"
    expect_eq "dashvane files" "$(deb_files "$desktop_deb")" "$desktop_files"

    # The dependencies are what dpkg-shlibdeps found in the programs.
    local depends lib
    depends=$(dpkg-deb -f "$cli_deb" Depends)
    for lib in libc6 libcairo2 libstdc++6; do
        printf '%s' "$depends" | grep -q "\b$lib\b" || fail "dashvane-cli Depends lacks $lib: $depends"
    done
    ! printf '%s' "$depends" | grep -Eqi 'gtk|gdk|dashvane' || fail "dashvane-cli depends on the desktop: $depends"
    depends=$(dpkg-deb -f "$desktop_deb" Depends)
    for lib in "dashvane-cli (= $version)" libgtk-3-0 libcairo2; do
        printf '%s' "$depends" | grep -qF "$lib" || fail "dashvane Depends lacks $lib: $depends"
    done

    local tree=$OUT_DIR/deb-files
    rm -rf "$tree"
    dpkg-deb -x "$cli_deb" "$tree" && dpkg-deb -x "$desktop_deb" "$tree" || fail "cannot unpack the packages"
    local program
    for program in dashvane-cli dashvane-ecusim; do
        ! readelf -d "$tree/usr/bin/$program" | grep NEEDED | grep -Ei 'gtk|gdk' ||
            fail "$program links GTK"
    done
    check_installed_tree "$tree/usr"

    # Installed and removed by dpkg in a root of its own (the libraries
    # are the machine's, which that root does not know of).
    local root=$OUT_DIR/dpkg-root
    rm -rf "$root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    : >"$root/var/lib/dpkg/available"
    local -a dpkg_root=(dpkg --root="$root" --log=/dev/null --force-depends)
    [ "$(id -u)" -eq 0 ] || dpkg_root+=(--force-not-root)
    "${dpkg_root[@]}" -i "$cli_deb" >"$OUT_DIR/dpkg-install.log" 2>&1 ||
        fail "dpkg -i dashvane-cli failed: $(tail -n 3 "$OUT_DIR/dpkg-install.log")"
    expect_eq "installed by dpkg: dashvane-cli alone" "$(files_under "$root/usr")" "$cli_files"
    expect_eq "dashvane-cli --version in the root" "$("$root/usr/bin/dashvane-cli" --version)" "dashvane-cli $version"
    "${dpkg_root[@]}" -i "$desktop_deb" >>"$OUT_DIR/dpkg-install.log" 2>&1 ||
        fail "dpkg -i dashvane failed: $(tail -n 3 "$OUT_DIR/dpkg-install.log")"
    expect_eq "installed by dpkg: both" "$(files_under "$root/usr")" "$linux_files"
    for package in dashvane-cli dashvane; do
        expect_eq "$package status" "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' "$package")" \
            "install ok installed"
    done
    "${dpkg_root[@]}" --purge dashvane dashvane-cli >"$OUT_DIR/dpkg-remove.log" 2>&1 ||
        fail "dpkg --purge failed: $(tail -n 3 "$OUT_DIR/dpkg-remove.log")"
    expect_eq "left by dpkg --purge" "$(files_under "$root/usr")" ""
}

# lintian at its most thorough on both packages: no error, no warning, and
# no other tag but those tests/dist/lintian-accepted.txt names with the
# reason each is accepted.
case_lintian()
{
    local out=$OUT_DIR/lintian.txt
    # Its exit code then says only whether it ran; the tags are read here.
    lintian --info --display-info --pedantic --fail-on none "$cli_deb" "$desktop_deb" >"$out" 2>"$OUT_DIR/lintian.err" ||
        fail "lintian did not run: $(tail -n 3 "$OUT_DIR/lintian.err")"
    local line tag accepted bad=0
    accepted=$(sed 's/#.*//; /^[[:space:]]*$/d' "$tests_dir/lintian-accepted.txt")
    while IFS= read -r line; do
        tag=${line#?: }
        case "$line" in
        E:* | W:*) log "lintian: $line"; bad=1 ;;
        *)
            # "PACKAGE TAG WORDS" accepts the tags whose text starts so.
            local entry ok=0
            while IFS= read -r entry; do
                read -r -a words <<<"$entry"
                [ ${#words[@]} -ge 2 ] && [[ "$tag" == "${words[0]}: ${words[*]:1}"* ]] && ok=1
            done <<<"$accepted"
            [ $ok -eq 1 ] || { log "lintian, not in lintian-accepted.txt: $line"; bad=1; }
            ;;
        esac
    done < <(grep -E '^[EWIPXCO]: ' "$out")
    [ $bad -eq 0 ] || fail "lintian: see $out"
}

# hardening-check on the three programs as packaged: each hardening there.
# Stack clash protection shows only in functions with large frames, so
# "unknown" (none found) passes and "no" does not. Control flow integrity
# (IBT, SHSTK) is marked only when every object linked in is: where the C
# runtime's start files carry no such mark (Debian 12), no program can
# have it, and the check says so rather than fail.
case_hardening()
{
    local tree=$OUT_DIR/hardening-files
    rm -rf "$tree"
    dpkg-deb -x "$cli_deb" "$tree" && dpkg-deb -x "$desktop_deb" "$tree" || fail "cannot unpack the packages"
    : >"$OUT_DIR/hardening.txt"
    local cet_runtime=1
    readelf -n "$(gcc -print-file-name=Scrt1.o)" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK' || cet_runtime=0
    local program report line name value
    for program in dashvane dashvane-cli dashvane-ecusim; do
        report=$(hardening-check "$tree/usr/bin/$program")
        printf '%s\n' "$report" >>"$OUT_DIR/hardening.txt"
        while IFS= read -r line; do
            name=${line%%:*}
            name=${name# }
            value=${line#*: }
            case "$name" in
            "Stack clash protection") [[ "$value" == yes* || "$value" == unknown* ]] ;;
            "Control flow integrity") [[ "$value" == yes* ]] || [ $cet_runtime -eq 0 ] ;;
            *) [[ "$value" == yes* ]] ;;
            esac || fail "$program: $name: $value"
        done < <(printf '%s\n' "$report" | sed 1d)
        [ "$(printf '%s\n' "$report" | sed 1d | wc -l)" -ge 7 ] || fail "$program: hardening-check said too little: $report"
    done
    [ $cet_runtime -eq 1 ] || log "note: the C runtime's start files have no IBT/SHSTK mark: control flow integrity not checked"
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
run_case "the headless program's shortcuts" case_cli_shortcuts
run_case "what the installers hold" case_installer_contents
run_case "the 64-bit installer under Wine" case_installer_under_wine
run_case "the installer's pages" case_installer_pages
run_case "the installer asked for a folder of the user's" case_installer_own_folder
run_case "the installer over a machine-wide 0.3" case_installer_replaces_machine_wide
run_case "the Debian packages" case_debian_packages
run_case "lintian" case_lintian
run_case "hardening-check" case_hardening
run_case "cmake --install" case_cmake_install
log "dist tests: $passes passed, $failures failed"
[ "$failures" -eq 0 ]

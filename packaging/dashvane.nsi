; The Windows installer of dashvane.exe and dashvane-cli.exe, for the user
; who runs it, with no administrator rights: the programs, the README and
; the licence in the user's local programs folder, Start-menu shortcuts,
; and an uninstaller in that user's Apps list; nothing else, nothing
; machine-wide, and PATH left alone (Debian's NSIS cuts strings at 1024
; characters, which would damage a long PATH). The dist
; target of a Windows build runs it with
;   makensis -DVERSION=0.3 -DVERSION_QUAD=0.3.0.0 -DARCH=win64
;            -DNSIS_TARGET=amd64-unicode -DSTAGE=DIR -DICON=FILE -DOUTFILE=FILE
; STAGE holds the files of DASHVANE_FILES below; ICON is the project's
; icon as a .ico, for the installer and the uninstaller.

Unicode true
Target ${NSIS_TARGET}
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include TextFunc.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Dashvane"

; The installed files, one line each; the install and the uninstall both
; go through this list.
!macro DASHVANE_FILES DO
  !insertmacro ${DO} "dashvane.exe"
  !insertmacro ${DO} "dashvane-cli.exe"
  !insertmacro ${DO} "README.txt"
  !insertmacro ${DO} "check-the-cable.cmd"
  !insertmacro ${DO} "LICENSE.txt"
!macroend
!macro INSTALL_FILE NAME
  File "${STAGE}\${NAME}"
!macroend
!macro DELETE_FILE NAME
  Delete "$INSTDIR\${NAME}"
!macroend
; What this install put in its folder, written there: the uninstaller
; removes what it lists and nothing else of the folder.
!define INSTALLED_LIST "installed-files.txt"
!macro LIST_FILE NAME
  FileWrite $9 "${NAME}$\r$\n"
!macroend
; The size in the Apps list: of these files, not of whatever the folder holds.
!macro ADD_SIZE NAME
  ${GetSize} "$INSTDIR" "/M=${NAME} /S=0K /G=0" $1 $2 $3
  IntOp $8 $8 + $1
!macroend

Name "Dashvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Dashvane"

VIProductVersion ${VERSION_QUAD}
VIFileVersion ${VERSION_QUAD}
VIAddVersionKey /LANG=1033 ProductName "Dashvane"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileDescription "Dashvane ${VERSION} setup (${ARCH})"
VIAddVersionKey /LANG=1033 LegalCopyright "GNU General Public License, version 3 or later"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

; The GPL asks nobody to accept it for using the program: it is shown for
; information, with Next.
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "The terms under which Dashvane ${VERSION} is free software."
!define MUI_LICENSEPAGE_TEXT_TOP "Press Page Down to read on."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Dashvane is free software under this licence. You need not accept it to install or use the program; it says what you may do when you pass the program on."
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
; An upgrade goes where the installed copy is: no folder to choose.
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipOnUpgrade
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE OwnFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; A silent install shows no page, so it starts nothing.
!define MUI_FINISHPAGE_TEXT "Dashvane ${VERSION} has been installed for you, in $INSTDIR.$\r$\n$\r$\nClick Finish to close Setup."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Run Dashvane"
!define MUI_FINISHPAGE_RUN_FUNCTION RunDashvane
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "Show the README"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

Var installed_version
Var machine_dir

; A folder chosen that is not ours (Documents, Downloads, C:\, with /D=
; too) gets a Dashvane folder of its own inside it, as many installers
; do: nothing of the user's there is replaced, or removed by the
; uninstaller. Ours is one called Dashvane or one this installer listed.
Function OwnFolder
  StrCpy $0 $INSTDIR 1 -1
  ${If} $0 == "\"
    StrCpy $INSTDIR $INSTDIR -1
  ${EndIf}
  ${GetFileName} $INSTDIR $0
  ${If} $0 != "Dashvane"
  ${AndIfNot} ${FileExists} "$INSTDIR\${INSTALLED_LIST}"
    StrCpy $INSTDIR "$INSTDIR\Dashvane"
  ${EndIf}
FunctionEnd

Function .onInit
  ; The user's install of any version is replaced in place, never doubled.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $installed_version HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 == ""
    Call OwnFolder
    Return
  ${EndIf}
  StrCpy $INSTDIR $0
  ${VersionCompare} $installed_version "${VERSION}" $1
  StrCmp $1 1 0 done
  ; Silently, no: an older installer in a script must not undo an upgrade.
  MessageBox MB_YESNO|MB_ICONEXCLAMATION \
    "Dashvane $installed_version is installed, which is newer than this ${VERSION}. Replace it with ${VERSION}?" \
    /SD IDNO IDYES done
  SetErrorLevel 2
  Quit
  done:
FunctionEnd

Function SkipOnUpgrade
  ${If} $installed_version != ""
    Abort
  ${EndIf}
FunctionEnd

; Started as the shortcut starts it, in the user's Documents.
Function RunDashvane
  SetOutPath "$DOCUMENTS"
  Exec '"$INSTDIR\dashvane.exe"'
FunctionEnd

; Sets machine_dir to the folder of a machine-wide install (0.3 and
; earlier installed for all users), or to "" when there is none. Both
; registry views: the 64- and the 32-bit installer wrote to their own.
Function FindMachineWide
  ; On 32-bit Windows the 64-bit view is the one there is.
  SetRegView 64
  ReadRegStr $machine_dir HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $machine_dir == ""
    SetRegView 32
    ReadRegStr $machine_dir HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${EndIf}
  SetRegView default
FunctionEnd

; A machine-wide install left beside this one would make two entries in
; the Apps list: its own uninstaller removes it, run elevated itself (the
; consent Windows asks for names it, not a command shell), and only from
; under Program Files, where only an administrator can have put it. It
; hands over to a copy of itself and returns at once; that copy removes
; the files, the folder and then the entry, which is waited for.
Function RemoveMachineWide
  Call FindMachineWide
  ${If} $machine_dir == ""
    Return
  ${EndIf}
  StrCpy $1 "$machine_dir\"
  StrLen $2 "$PROGRAMFILES64\"
  StrCpy $3 $1 $2
  StrLen $2 "$PROGRAMFILES32\"
  StrCpy $4 $1 $2
  ${If} $3 != "$PROGRAMFILES64\"
  ${AndIf} $4 != "$PROGRAMFILES32\"
    MessageBox MB_OK|MB_ICONEXCLAMATION \
      "An earlier Dashvane for all users of this computer is registered in $machine_dir, which is not under Program Files: it is not run with an administrator's rights. Remove it from the list of installed programs." \
      /SD IDOK
    Return
  ${EndIf}
  IfFileExists "$machine_dir\uninstall.exe" found
  MessageBox MB_OK|MB_ICONEXCLAMATION \
    "An earlier Dashvane for all users of this computer is registered, but its uninstaller is missing from $machine_dir. Remove it from the list of installed programs." \
    /SD IDOK
  Return
  found:
  MessageBox MB_YESNO|MB_ICONQUESTION \
    "An earlier Dashvane is installed for all users of this computer, in $machine_dir. This one is installed for you alone.$\n$\nRemove the earlier one now? Windows will ask for an administrator's permission." \
    /SD IDYES IDYES remove
  Return
  remove:
  StrCpy $0 ""
  IfSilent 0 +2
    StrCpy $0 "/S"
  ExecShellWait "runas" "$machine_dir\uninstall.exe" "$0" SW_SHOWNORMAL
  IfSilent wait
  MessageBox MB_OK|MB_ICONINFORMATION "Click OK once the earlier Dashvane's uninstaller has finished." /SD IDOK
  wait:
  StrCpy $5 0
  ${Do}
    Call FindMachineWide
    ${If} $machine_dir == ""
    ${OrIf} $5 >= 240
      ${Break}
    ${EndIf}
    Sleep 500
    IntOp $5 $5 + 1
  ${Loop}
  ${If} $machine_dir != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION \
      "The earlier Dashvane for all users is still installed, in $machine_dir. Remove it from the list of installed programs." \
      /SD IDOK
  ${EndIf}
FunctionEnd

Section
  Call RemoveMachineWide

  SetOutPath "$INSTDIR"
  !insertmacro DASHVANE_FILES INSTALL_FILE
  WriteUninstaller "$INSTDIR\uninstall.exe"
  FileOpen $9 "$INSTDIR\${INSTALLED_LIST}" w
  !insertmacro DASHVANE_FILES LIST_FILE
  FileClose $9

  ; The shortcut starts the program in the user's Documents: it writes
  ; "engine details.csv" in its current directory, which belongs among the
  ; user's files, not the program's.
  SetOutPath "$DOCUMENTS"
  CreateShortcut "$SMPROGRAMS\Dashvane.lnk" "$INSTDIR\dashvane.exe"
  ; What an owner most needs without typing, in a console that stays until
  ; a key is pressed, so the result can be read.
  CreateDirectory "$SMPROGRAMS\Dashvane"
  ; It asks which engine, then tries every port's line with it.
  CreateShortcut "$SMPROGRAMS\Dashvane\Check the cable.lnk" "$SYSDIR\cmd.exe" \
    '/c ""$INSTDIR\check-the-cable.cmd""'
  CreateShortcut "$SMPROGRAMS\Dashvane\Read the fault codes.lnk" "$SYSDIR\cmd.exe" \
    '/c ""$INSTDIR\dashvane-cli.exe" faults & pause"'
  ; The workshop in the browser; its console shows the address, and
  ; closing it ends the workshop. Its logs go into the Documents.
  CreateShortcut "$SMPROGRAMS\Dashvane\Dashvane Workshop.lnk" "$INSTDIR\dashvane-cli.exe" "serve --open"
  CreateShortcut "$SMPROGRAMS\Dashvane\README.lnk" "$INSTDIR\README.txt"

  StrCpy $8 0
  !insertmacro DASHVANE_FILES ADD_SIZE
  !insertmacro ADD_SIZE "uninstall.exe"
  !insertmacro ADD_SIZE "${INSTALLED_LIST}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Dashvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Dashvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\dashvane.exe,0"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $8
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Each file the list names, by a plain name in the folder: a line that
; names a path elsewhere is passed over.
Function un.DeleteListed
  ClearErrors
  FileOpen $9 "$INSTDIR\${INSTALLED_LIST}" r
  ${Do}
    FileRead $9 $0
    ${If} ${Errors}
      ${Break}
    ${EndIf}
    ${TrimNewLines} $0 $0
    StrCpy $1 0
    StrCpy $2 "plain"
    ${Do}
      StrCpy $3 $0 1 $1
      ${If} $3 == ""
        ${Break}
      ${EndIf}
      ${If} $3 == "\"
      ${OrIf} $3 == "/"
      ${OrIf} $3 == ":"
        StrCpy $2 ""
      ${EndIf}
      IntOp $1 $1 + 1
    ${Loop}
    ${If} $2 == "plain"
    ${AndIf} $0 != ""
    ${AndIf} $0 != "."
    ${AndIf} $0 != ".."
      Delete "$INSTDIR\$0"
    ${EndIf}
  ${Loop}
  FileClose $9
  Delete "$INSTDIR\${INSTALLED_LIST}"
FunctionEnd

; The log files stay: they are the user's, in the user's Documents.
Section "Uninstall"
  Delete "$SMPROGRAMS\Dashvane.lnk"
  Delete "$SMPROGRAMS\Dashvane\Check the cable.lnk"
  Delete "$SMPROGRAMS\Dashvane\Read the fault codes.lnk"
  Delete "$SMPROGRAMS\Dashvane\Dashvane Workshop.lnk"
  Delete "$SMPROGRAMS\Dashvane\README.lnk"
  RMDir "$SMPROGRAMS\Dashvane"
  ${If} ${FileExists} "$INSTDIR\${INSTALLED_LIST}"
    Call un.DeleteListed
  ${Else}
    !insertmacro DASHVANE_FILES DELETE_FILE ; an install from before the list
  ${EndIf}
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

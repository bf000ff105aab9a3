; The installer as 0.3 was released: machine-wide, in Program Files, with
; its uninstall entry under HKLM. The dist test installs it first to see
; the per-user installer find it and have it removed. Kept as it shipped
; (the test passes VERSION=0.3 and the current STAGE).

Unicode true
Target ${NSIS_TARGET}
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Dashvane"

Name "Dashvane ${VERSION}"
OutFile "${OUTFILE}"
!if ${ARCH} == "win64"
  InstallDir "$PROGRAMFILES64\Dashvane"
!else
  InstallDir "$PROGRAMFILES\Dashvane"
!endif

VIProductVersion ${VERSION_QUAD}
VIFileVersion ${VERSION_QUAD}
VIAddVersionKey /LANG=1033 ProductName "Dashvane"
VIAddVersionKey /LANG=1033 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 FileDescription "Dashvane ${VERSION} setup (${ARCH})"
VIAddVersionKey /LANG=1033 LegalCopyright "GNU General Public License, version 3 or later"

LicenseData "${STAGE}\LICENSE.txt"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
  SetOutPath "$INSTDIR"
  File "${STAGE}\dashvane.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut starts the program in the user's Documents: it writes
  ; "engine details.csv" in its current directory, and Program Files is
  ; not the user's to write (Windows would put the file in a hidden copy).
  SetOutPath "$DOCUMENTS"
  CreateShortcut "$SMPROGRAMS\Dashvane.lnk" "$INSTDIR\dashvane.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Dashvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Dashvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The log files stay: they are the user's, in the user's Documents.
Section "Uninstall"
  Delete "$SMPROGRAMS\Dashvane.lnk"
  Delete "$INSTDIR\dashvane.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

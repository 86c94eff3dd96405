; SPDX-License-Identifier: MIT
; Varnolet's installer: per user into %LOCALAPPDATA%\Programs\Varnolet, where the program and
; the database beside it stay writable without administrator rights. scripts/build-windows.sh
; passes VERSION, STAGE (the folder to install), FILES (the Delete lines for the uninstaller)
; and OUTFILE.
Unicode true
; The 64-bit stubs: a 32-bit installer cannot put a 64-bit program in place everywhere.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnolet"

Name "Varnolet ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Varnolet"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
Icon "${STAGE}\..\varnolet.ico"
UninstallIcon "${STAGE}\..\varnolet.ico"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Varnolet"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Varnolet ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "MIT licence"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage components
UninstPage instfiles

Section "Varnolet"
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The program opens varnolet.mdb beside itself: a first install leaves an empty list there,
  ; so that the Start menu's Varnolet opens ready for the first contact. A list already there
  ; (a new install over an old one) is never replaced, and varnolet-db never overwrites one.
  IfFileExists "$INSTDIR\varnolet.mdb" listReady
    nsExec::ExecToLog '"$INSTDIR\varnolet-db.exe" create "$INSTDIR\varnolet.mdb"'
    Pop $0
    StrCmp $0 0 listReady
      DetailPrint "Varnolet could not make an empty contact list ($0)."
      MessageBox MB_ICONEXCLAMATION|MB_OK "Varnolet could not make an empty contact list in $\"$INSTDIR\varnolet.mdb$\". Make one with this command in a Command Prompt:$\r$\n$\r$\n$\"$INSTDIR\varnolet-db.exe$\" create $\"$INSTDIR\varnolet.mdb$\"" /SD IDOK
  listReady:
  CreateShortcut "$SMPROGRAMS\Varnolet.lnk" "$INSTDIR\varnolet.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Varnolet"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Varnolet"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\varnolet.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only the files the installer put there go: the user's varnolet.mdb stays, and so does the
; folder holding it, unless the second section is chosen (or /DELETECONTACTS is given).
Section "un.Varnolet" UnProgram
  SectionIn RO
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\Varnolet.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  RMDir "$INSTDIR"
SectionEnd

Section /o "un.Also delete my contacts (varnolet.mdb)" UnContacts
  Delete "$INSTDIR\varnolet.mdb"
  Delete "$INSTDIR\varnolet.mdb-journal"
  RMDir "$INSTDIR"
SectionEnd

; Said last, after both sections above: where the contacts stay when they are kept.
Section "-un.Where the contacts stay"
  IfFileExists "$INSTDIR\varnolet.mdb" 0 contactsGone
    DetailPrint "Your contacts stay in $INSTDIR\varnolet.mdb."
    MessageBox MB_ICONINFORMATION|MB_OK "Your contacts stay in $\"$INSTDIR\varnolet.mdb$\". Installing Varnolet into the same folder again opens them; delete that file when you no longer need them." /SD IDOK
  contactsGone:
SectionEnd

!include "FileFunc.nsh"
!include "Sections.nsh"
Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DELETECONTACTS" $1
  IfErrors keep
  !insertmacro SelectSection ${UnContacts}
  keep:
FunctionEnd

; The installer of a sample plugin, to start yours from. It copies the plugin,
; registers it in the current user's plugin list through PluginRegistry.dll,
; adds it to the user's installed apps and writes an uninstaller.
;
; First of all, give your plugin a file name with your vendor's name in it
; (PLUGIN_FILE, and APP_ID and VENDOR below): the plugin list knows a plugin by
; its file name alone, so two vendors who both ship "SamplePlugin.dll" would
; register one and the same plugin.
;
; Build, from any folder (makensis reads the paths below from this script's
; folder; the defaults suit the unpacked release, where this file is
; examples/installer/ and the 32-bit PluginRegistry.dll is in bin/ of the win32
; release and in examples/installer/x86/ of the win64 one):
;   i686-w64-mingw32-gcc -shared -o <this folder>/SamplePlugin.dll <this folder>/SamplePlugin.c
;   makensis [-DPLUGIN_FILE=Vendor.Plugin.dll] [-DPLUGIN_DLL=<built plugin>]
;            [-DREGISTRY_DLL=<folder of PluginRegistry.dll>] [-DOUTFILE=<setup.exe>]
;            <this folder>/SamplePlugin.nsi
; Give absolute paths to the -D options (relative ones are read from this
; script's folder). Without OUTFILE, SamplePluginSetup.exe is written here.
;
; Run:
;   SamplePluginSetup.exe [/S] [/POSITION=N] [/FORCE] [/D=C:\Install\Folder]
; /POSITION=N  the plugin's place in the order, a decimal number counted from 0;
;              negative or past the end: last. Without it a new plugin goes
;              last and a re-installed one keeps the place it has.
; /FORCE       installs although a plugin of the same file name is registered
;              from another folder (another vendor's, most likely); this one
;              then takes its registration and its place.
; Exit status: 0 installed; 2 nothing installed (a /POSITION that is not a
; number, a clash without /FORCE, or the registration or the copy failed); a
; failed run removes what it added and leaves an earlier installation as it was.
; Uninstall.exe [/S] unregisters the plugin only while the registration is
; still this installation's. Both write what they did to the details window
; and to %TEMP%\<APP_ID>.log.

Unicode true
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"

!ifndef PLUGIN_FILE
    !define PLUGIN_FILE "SamplePlugin.dll"
!endif
!ifndef APP_ID
    !define APP_ID "ExampleVendor.SamplePlugin"
!endif
!ifndef VENDOR
    !define VENDOR "Example Vendor"
!endif
!ifndef PRODUCT_NAME
    !define PRODUCT_NAME "Sample plugin"
!endif
!ifndef PRODUCT_VERSION
    !define PRODUCT_VERSION "1.0.0"
!endif
!ifndef PLUGIN_DLL
    !define PLUGIN_DLL "SamplePlugin.dll"
!endif
; NSIS installers are 32-bit programs, so they carry the 32-bit (x86) build of
; PluginRegistry.dll, for 64-bit hosts too: both builds keep the same list. The
; win64 release has it in x86/ beside this script, the win32 release in bin/.
!ifndef REGISTRY_DLL
    !if /FileExists "x86/PluginRegistry.dll"
        !define REGISTRY_DLL "x86"
    !else
        !define REGISTRY_DLL "../../bin"
    !endif
!endif
!ifndef OUTFILE
    !define OUTFILE "SamplePluginSetup.exe"
!endif
; Both files must be there before makensis can pack them; say which is missing
; and how to get it rather than makensis's bare "no files found".
!if ! /FileExists "${PLUGIN_DLL}"
    !error "${PLUGIN_DLL} not found (relative paths are read from this script's folder). Build the sample plugin first: i686-w64-mingw32-gcc -shared -o <this folder>/SamplePlugin.dll <this folder>/SamplePlugin.c, or give yours with -DPLUGIN_DLL=<absolute path>."
!endif
!if ! /FileExists "${REGISTRY_DLL}/PluginRegistry.dll"
    !error "${REGISTRY_DLL}/PluginRegistry.dll not found (relative paths are read from this script's folder). Give the folder that holds it with -DREGISTRY_DLL=<absolute path>."
!endif

; The plugin list's documented layout: one key per plugin, named after the
; plugin's file name, holding its path as PluginPath.
!define PLUGIN_KEY "Software\Quillmarsh\QuillDeskCare\FunctionalPlugins\plugin.${PLUGIN_FILE}"
!define APPS_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define LOG_FILE "$TEMP\${APP_ID}.log"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
; The plugin list belongs to the current user: no elevation.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${APP_ID}"
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var pluginPath        ; $INSTDIR\${PLUGIN_FILE}
Var position          ; the place asked for with /POSITION
Var positionGiven     ; 1 when /POSITION was given
Var force             ; 1 with /FORCE
Var earlierPath       ; the path registered under this file name before this run
Var earlierIndex      ; its place in the listing, -1 when not listed
Var registered        ; 1 once this run has changed the registration
Var addedDir          ; 1 for each thing this run created, which a failure removes
Var addedTopDir       ; the outermost folder of $INSTDIR that this run created
Var addedPlugin
Var addedUninstaller
Var movedAside        ; 1 once an earlier plugin file is moved to <file>.previous

; Says what happened in the details window and in the log file.
!macro Log text
    DetailPrint "${text}"
    Push "${text}"
    !ifdef __UNINSTALL__
        Call un.AppendToLog
    !else
        Call AppendToLog
    !endif
!macroend
!define Log "!insertmacro Log"

!macro AppendToLogFunction prefix
Function ${prefix}AppendToLog
    Exch $R0
    Push $R1
    Push $R2
    FileOpen $R1 "${LOG_FILE}" a
    ${IfNot} ${Errors}
        FileSeek $R1 0 END $R2
        ${If} $R2 == 0
            FileWriteUTF16LE /BOM $R1 ""
        ${EndIf}
        FileWriteUTF16LE $R1 "$R0$\r$\n"
        FileClose $R1
    ${EndIf}
    ClearErrors
    Pop $R2
    Pop $R1
    Pop $R0
FunctionEnd
!macroend

; The place of the listed plugin whose path is $1, in $2 (-1 when it is not
; listed): PluginRegistry.dll's getPlugins walked from the caller's sentinel,
; every node freed on the process heap as the header says. The sentinel
; (next, prev, units, length) and the list (sentinel, count) are allocated by
; their layout, so that their sizes follow the pointer size.
!macro FindListedIndexFunction prefix
Function ${prefix}FindListedIndex
    StrCpy $2 -1
    System::Call "*(p, p, p, i) p .r3"
    System::Call "*(p, i) p .r4"
    System::Call "*$3(p r3, p r3, p 0, i 0)"
    System::Call "*$4(p r3, i 0)"
    System::Call "$PLUGINSDIR\PluginRegistry.dll::getPlugins(p r4) i.r5 ?cu"
    System::Call "kernel32::GetProcessHeap() p.r6"
    System::Call "*$3(p .r7)"
    StrCpy $8 0
    ${DoWhile} $7 != $3
        System::Call "*$7(p .r9, p, p .R0)"
        System::Call "kernel32::lstrcmpiW(p R0, w r1) i.R1"
        ${If} $R1 == 0
        ${AndIf} $2 == -1
            StrCpy $2 $8
        ${EndIf}
        System::Call "kernel32::HeapFree(p r6, i 0, p R0)"
        System::Call "kernel32::HeapFree(p r6, i 0, p r7)"
        StrCpy $7 $9
        IntOp $8 $8 + 1
    ${Loop}
    System::Free $3
    System::Free $4
FunctionEnd
!macroend

!insertmacro AppendToLogFunction ""
!insertmacro AppendToLogFunction "un."
!insertmacro FindListedIndexFunction ""

; Ends the run with exit status 2 and the message given.
!macro Refuse text
    ${Log} "${text}"
    MessageBox MB_ICONSTOP "${text}" /SD IDOK
    SetErrorLevel 2
    Quit
!macroend

; $R1: the text after /POSITION=. Sets $position, or refuses anything but an
; optional minus and 1 to 9 decimal digits (IntOp alone would read "010" as
; octal and "abc" as 0).
Function ReadPosition
    StrCpy $R2 $R1
    StrCpy $R3 ""
    ${If} $R2 != ""
        StrCpy $R4 $R2 1
        ${If} $R4 == "-"
            StrCpy $R3 "-"
            StrCpy $R2 $R2 "" 1
        ${EndIf}
    ${EndIf}
    StrLen $R4 $R2
    ${If} $R4 < 1
    ${OrIf} $R4 > 9
        !insertmacro Refuse "/POSITION=$R1 is not a decimal number of up to 9 digits."
    ${EndIf}
    StrCpy $R5 0
    ${DoWhile} $R5 < $R4
        StrCpy $R6 $R2 1 $R5
        ${If} $R6 S< "0"
        ${OrIf} $R6 S> "9"
            !insertmacro Refuse "/POSITION=$R1 is not a decimal number of up to 9 digits."
        ${EndIf}
        IntOp $R5 $R5 + 1
    ${Loop}
    ; Leading zeros off, so that IntOp reads it as decimal.
    ${DoWhile} $R2 != "0"
        StrCpy $R6 $R2 1
        ${If} $R6 != "0"
            ${Break}
        ${EndIf}
        StrCpy $R2 $R2 "" 1
    ${Loop}
    IntOp $position 0 + "$R3$R2"
FunctionEnd

; The library uses the 64-bit registry view on 64-bit Windows; 32-bit Windows
; has one view only, and there the 64-bit one must not be asked for.
!macro UseTheLibrarysRegistryView
    ${If} ${RunningX64}
        SetRegView 64
    ${EndIf}
!macroend

Function .onInit
    !insertmacro UseTheLibrarysRegistryView
    StrCpy $positionGiven 0
    StrCpy $force 0
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/POSITION=" $R1
    ${IfNot} ${Errors}
        Call ReadPosition
        StrCpy $positionGiven 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/FORCE" $R1
    ${IfNot} ${Errors}
        StrCpy $force 1
    ${EndIf}
    ClearErrors
FunctionEnd

; Puts back what this run changed: the registration as it was, and the files
; and the folder this run created. What was there before stays.
Function RollBack
    ${If} $registered == 1
        ${If} $earlierPath == ""
            StrCpy $1 $pluginPath
            System::Call "$PLUGINSDIR\PluginRegistry.dll::unRegistPlugin(w r1) i.r0 ?cu"
        ${Else}
            StrCpy $1 $earlierPath
            System::Call "$PLUGINSDIR\PluginRegistry.dll::registPlugin(i $earlierIndex, w r1) i.r0 ?cu"
        ${EndIf}
    ${EndIf}
    ${If} $addedUninstaller == 1
        Delete "$INSTDIR\Uninstall.exe"
    ${EndIf}
    ${If} $addedPlugin == 1
        Delete "$pluginPath"
    ${EndIf}
    ${If} $movedAside == 1
        Delete "$pluginPath"
        Rename "$pluginPath.previous" "$pluginPath"
    ${EndIf}
    ${If} $addedDir == 1
        ; Every folder this run created, $INSTDIR and those above it, while
        ; empty (RMDir without /r removes nothing else).
        StrCpy $R0 $INSTDIR
        ${Do}
            RMDir $R0
            ${If} $R0 == $addedTopDir
                ${Break}
            ${EndIf}
            ${GetParent} $R0 $R0
        ${LoopUntil} $R0 == ""
    ${EndIf}
FunctionEnd

!macro FailInstall text
    Call RollBack
    !insertmacro Refuse "${text}"
!macroend

Section "${PRODUCT_NAME}"
    StrCpy $pluginPath "$INSTDIR\${PLUGIN_FILE}"
    StrCpy $registered 0
    StrCpy $addedDir 0
    StrCpy $addedPlugin 0
    StrCpy $addedUninstaller 0
    StrCpy $movedAside 0

    ; PluginRegistry.dll travels inside the installer and is called from its
    ; temporary folder. Its exports are cdecl (?c); u unloads it after each
    ; call, so that the folder can be removed at the end.
    ; The new plugin is unpacked there too before anything is registered or
    ; copied, so that a failure to unpack leaves everything as it was.
    InitPluginsDir
    ClearErrors
    File "/oname=$PLUGINSDIR\PluginRegistry.dll" "${REGISTRY_DLL}/PluginRegistry.dll"
    File "/oname=$PLUGINSDIR\${PLUGIN_FILE}" "${PLUGIN_DLL}"
    ${If} ${Errors}
    ${OrIfNot} ${FileExists} "$PLUGINSDIR\${PLUGIN_FILE}"
        !insertmacro Refuse "The installer could not unpack its files to $PLUGINSDIR; nothing was installed."
    ${EndIf}

    ; Before anything is copied: who has this file name registered, and where.
    ClearErrors
    ReadRegStr $earlierPath HKCU "${PLUGIN_KEY}" "PluginPath"
    ClearErrors
    ${If} $earlierPath != ""
    ${AndIf} $earlierPath != $pluginPath
        ${If} $force != 1
            !insertmacro Refuse "${PLUGIN_FILE} is already registered from $earlierPath, by another installation. Uninstall that first, or run this installer with /FORCE to replace its registration."
        ${EndIf}
        ${Log} "Replacing the registration of ${PLUGIN_FILE} from $earlierPath (/FORCE)."
    ${EndIf}
    StrCpy $earlierIndex -1
    ${If} $earlierPath != ""
        ExpandEnvStrings $1 $earlierPath
        Call FindListedIndex
        StrCpy $earlierIndex $2
    ${EndIf}

    ; The place: the one asked for, else the one it has, else the end.
    StrCpy $R0 -1
    ${If} $positionGiven == 1
        StrCpy $R0 $position
    ${ElseIf} $earlierIndex >= 0
        StrCpy $R0 $earlierIndex
    ${EndIf}
    ; Registered first, so that a refused registration leaves every file as it was.
    StrCpy $1 $pluginPath
    System::Call "$PLUGINSDIR\PluginRegistry.dll::registPlugin(i R0, w r1) i.r0 ?cu"
    ${If} $0 != 1
        !insertmacro FailInstall "${PLUGIN_FILE} could not be registered; nothing was installed."
    ${EndIf}
    StrCpy $registered 1

    ${IfNot} ${FileExists} "$INSTDIR\*.*"
        StrCpy $addedDir 1
        ; The outermost folder that does not exist yet: CreateDirectory below
        ; makes it and everything under it.
        StrCpy $addedTopDir $INSTDIR
        ${GetParent} $addedTopDir $R0
        ${DoWhile} $R0 != ""
            ${If} ${FileExists} "$R0\*.*"
                ${Break}
            ${EndIf}
            StrCpy $addedTopDir $R0
            ${GetParent} $R0 $R0
        ${Loop}
    ${EndIf}
    ${IfNot} ${FileExists} "$pluginPath"
        StrCpy $addedPlugin 1
    ${EndIf}
    ${IfNot} ${FileExists} "$INSTDIR\Uninstall.exe"
        StrCpy $addedUninstaller 1
    ${EndIf}
    ; The new plugin comes from the temporary folder, and an earlier file is
    ; moved aside rather than overwritten: a plugin the application holds open
    ; cannot be moved, and a failed copy can put the earlier file back. (File
    ; straight into place would skip a held file without a word under
    ; SetOverwrite try, or stop the installer at once.)
    ClearErrors
    CreateDirectory "$INSTDIR"
    ${If} $addedPlugin == 0
        Delete "$pluginPath.previous"
        Rename "$pluginPath" "$pluginPath.previous"
        ${If} ${Errors}
            !insertmacro FailInstall "$pluginPath is in use or cannot be replaced; nothing was installed."
        ${EndIf}
        StrCpy $movedAside 1
    ${EndIf}
    CopyFiles /SILENT /FILESONLY "$PLUGINSDIR\${PLUGIN_FILE}" "$INSTDIR"
    ${IfNot} ${Errors}
    ${AndIf} ${FileExists} "$pluginPath"
        WriteUninstaller "$INSTDIR\Uninstall.exe"
    ${Else}
        SetErrors
    ${EndIf}
    ${If} ${Errors}
        !insertmacro FailInstall "The files could not be written to $INSTDIR; nothing was installed."
    ${EndIf}
    ${If} $movedAside == 1
        Delete "$pluginPath.previous"
    ${EndIf}

    ; The entry in the user's installed apps, from which the user uninstalls.
    WriteRegStr HKCU "${APPS_KEY}" "DisplayName" "${PRODUCT_NAME}"
    WriteRegStr HKCU "${APPS_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
    WriteRegStr HKCU "${APPS_KEY}" "Publisher" "${VENDOR}"
    WriteRegStr HKCU "${APPS_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${APPS_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKCU "${APPS_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKCU "${APPS_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${APPS_KEY}" "NoRepair" 1
    ${If} ${Errors}
        ${Log} "The entry in the installed apps could not be written; uninstall with $INSTDIR\Uninstall.exe."
        ClearErrors
    ${EndIf}

    StrCpy $1 $pluginPath
    Call FindListedIndex
    ${Log} "Registered $pluginPath at position $2 of the plugin list."
SectionEnd

Function un.onInit
    !insertmacro UseTheLibrarysRegistryView
FunctionEnd

Section "Uninstall"
    StrCpy $pluginPath "$INSTDIR\${PLUGIN_FILE}"
    ClearErrors
    ReadRegStr $R0 HKCU "${PLUGIN_KEY}" "PluginPath"
    ClearErrors
    ${If} $R0 == ""
        ${Log} "${PLUGIN_FILE} was not registered; there was nothing to unregister."
    ${ElseIf} $R0 != $pluginPath
        ${Log} "${PLUGIN_FILE} is registered from $R0, not from this installation; that registration is left as it is."
    ${Else}
        InitPluginsDir
        File "/oname=$PLUGINSDIR\PluginRegistry.dll" "${REGISTRY_DLL}/PluginRegistry.dll"
        StrCpy $1 $pluginPath
        System::Call "$PLUGINSDIR\PluginRegistry.dll::unRegistPlugin(w r1) i.r0 ?cu"
        ${If} $0 != 1
            ; The files stay, so that the plugin that is still registered still works.
            ${Log} "$pluginPath could not be unregistered; nothing was removed."
            MessageBox MB_ICONSTOP "$pluginPath could not be unregistered; nothing was removed." /SD IDOK
            SetErrorLevel 2
            Quit
        ${EndIf}
        ${Log} "Unregistered $pluginPath."
    ${EndIf}

    ClearErrors
    Delete "$pluginPath"
    ${If} ${Errors}
        ${Log} "$pluginPath is in use and stays; delete it once the application is closed."
        ClearErrors
    ${EndIf}
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    ; The installed-apps entry goes when it is this installation's.
    ReadRegStr $R1 HKCU "${APPS_KEY}" "InstallLocation"
    ClearErrors
    ${If} $R1 == $INSTDIR
        DeleteRegKey HKCU "${APPS_KEY}"
        ${Log} "Removed ${APP_ID} from the installed apps."
    ${EndIf}
SectionEnd

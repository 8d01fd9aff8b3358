; The installer of a sample plugin: it copies the plugin, registers it at a
; chosen position of the current user's plugin list through PluginRegistry.dll,
; and writes an uninstaller that unregisters it.
;
;   makensis -DREGISTRY_DLL=<dir of PluginRegistry.dll> -DPLUGIN_DLL=<SamplePlugin.dll> SamplePlugin.nsi
;   SamplePluginSetup.exe [/S] [/POSITION=N] [/D=C:\Install\Folder]
;
; /POSITION=N counts from 0; without it, or negative, the plugin goes last.
; Silent runs end with exit status 0, or 2 when the registration failed.

Unicode true
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!ifndef REGISTRY_DLL
    !error "define REGISTRY_DLL: the folder holding PluginRegistry.dll"
!endif
!ifndef PLUGIN_DLL
    !error "define PLUGIN_DLL: the plugin file to install"
!endif
!ifndef OUTFILE
    !define OUTFILE "SamplePluginSetup.exe"
!endif

Name "Sample plugin"
OutFile "${OUTFILE}"
; The plugin list belongs to the current user: no elevation.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\SamplePlugin"
ShowInstDetails show
ShowUninstDetails show

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var position

Function .onInit
    StrCpy $position -1
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/POSITION=" $1
    ${IfNot} ${Errors}
        IntOp $position $1 + 0
    ${EndIf}
FunctionEnd

Section "Sample plugin"
    SetOutPath "$INSTDIR"
    File "/oname=SamplePlugin.dll" "${PLUGIN_DLL}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    ; PluginRegistry.dll travels inside the installer and is called from the
    ; installer's temporary folder. Its exports are cdecl (?c); u unloads the
    ; DLL after the call, so that the folder can be removed.
    InitPluginsDir
    File "/oname=$PLUGINSDIR\PluginRegistry.dll" "${REGISTRY_DLL}\PluginRegistry.dll"
    System::Call "$PLUGINSDIR\PluginRegistry.dll::registPlugin(i $position, w '$INSTDIR\SamplePlugin.dll') i.r0 ?cu"
    ${If} $0 != 1
        ; Nothing stays behind of an installation that cannot work.
        Delete "$INSTDIR\SamplePlugin.dll"
        Delete "$INSTDIR\Uninstall.exe"
        RMDir "$INSTDIR"
        SetErrorLevel 2
        Abort "The plugin could not be registered."
    ${EndIf}
    DetailPrint "Registered $INSTDIR\SamplePlugin.dll at position $position."
SectionEnd

Section "Uninstall"
    InitPluginsDir
    File "/oname=$PLUGINSDIR\PluginRegistry.dll" "${REGISTRY_DLL}\PluginRegistry.dll"
    System::Call "$PLUGINSDIR\PluginRegistry.dll::unRegistPlugin(w '$INSTDIR\SamplePlugin.dll') i.r0 ?cu"
    ${If} $0 != 1
        DetailPrint "The plugin could not be unregistered."
        SetErrorLevel 2
    ${EndIf}
    Delete "$INSTDIR\SamplePlugin.dll"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
SectionEnd

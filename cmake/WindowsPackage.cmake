# cpack builds a Windows installer (NSIS) and a portable .zip of the same folder, which
# engineers can unpack straight into the driver's folder.
set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME KorvaneConfig)
set(CPACK_PACKAGE_VENDOR "KorvaneConfig developers")
set(CPACK_PACKAGE_FILE_NAME KorvaneConfig-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_INSTALL_DIRECTORY KorvaneConfig)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_NSIS_PACKAGE_NAME "KorvaneConfig ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "KorvaneConfig")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/assets/icon.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/assets/icon.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME KorvaneConfig.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 32-bit installer, for the 32-bit program: it runs on every Windows.
set(CPACK_NSIS_DEFINES "  Target x86-unicode")
# The program works on the file of the folder it starts in: from the Start menu that is the
# user's documents folder, as the shortcut's working folder is the output path at its making.
# (Single quotes: CPack writes these values into its configuration unescaped.)
set(CPACK_NSIS_CREATE_ICONS_EXTRA [=[
  SetOutPath '$DOCUMENTS'
  CreateShortCut '$SMPROGRAMS\\$STARTMENU_FOLDER\\KorvaneConfig.lnk' '$INSTDIR\\KorvaneConfig.exe'
  SetOutPath '$INSTDIR']=])
set(CPACK_NSIS_DELETE_ICONS_EXTRA [=[
  Delete '$SMPROGRAMS\\$MUI_TEMP\\KorvaneConfig.lnk']=])

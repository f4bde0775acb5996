# cpack builds a Windows installer (NSIS) and a portable .zip of the same folder, which
# engineers can unpack straight into the driver's folder.
set(CPACK_GENERATOR NSIS ZIP)
set(CPACK_PACKAGE_NAME KorvaneConfig)
set(CPACK_PACKAGE_VENDOR "KorvaneConfig developers")
set(CPACK_PACKAGE_FILE_NAME KorvaneConfig-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_INSTALL_DIRECTORY KorvaneConfig)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY KorvaneConfig)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

# The installer script is this tree's own (cmake/NSIS.template.in): it refuses to run while
# the program does, never replaces or removes a file it did not put in place, and leaves
# nothing behind on uninstall, which CPack's script does not promise.
set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake)
# (It starts with a UTF-8 byte-order mark: only then does makensis read its Russian messages
# as UTF-8.)
set(CPACK_NSIS_PACKAGE_NAME "KorvaneConfig ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "KorvaneConfig")
# The 32-bit program folder: "Program Files" on 32-bit Windows, "Program Files (x86)" on
# 64-bit, where a 32-bit installer's $PROGRAMFILES points.
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/assets/icon.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/assets/icon.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME KorvaneConfig.exe)
# A 32-bit installer, so that it starts on 32-bit Windows too.
set(CPACK_NSIS_DEFINES "Target x86-unicode")
# The program holds this mutex while it runs (app/RunningMutex.cpp).
set(CPACK_KORVANE_RUNNING_MUTEX "Global\\KorvaneConfig.Running")

# The installer must know, when it runs, every file it is about to put in place (to refuse a
# folder where one of those names is another program's) and, when uninstalling, exactly the
# files it put there. The list is taken from the folder the installer is made of, when cpack
# installs into it, and written as an NSIS header the script includes.
set(CPACK_KORVANE_FILE_LIST ${PROJECT_BINARY_DIR}/KorvaneConfigFiles.nsh)
string(CONFIGURE [=[
    set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
    file(GLOB_RECURSE folders LIST_DIRECTORIES true RELATIVE "${root}" "${root}/*")
    list(SORT files)
    set(text "; The files and folders of the package, made by cmake/WindowsPackage.cmake.\n")
    string(APPEND text "!macro KorvaneForEachFile MACRO\n")
    set(size 0)
    foreach(file IN LISTS files)
        file(SIZE "${root}/${file}" bytes)
        math(EXPR size "${size} + ${bytes}")
        string(REPLACE "/" "\\" file "${file}")
        string(APPEND text "  !insertmacro \${MACRO} \"${file}\"\n")
    endforeach()
    string(APPEND text "!macroend\n!macro KorvaneForEachFolder MACRO\n")
    # The deepest first, so that each is empty when its turn comes.
    list(SORT folders ORDER DESCENDING)
    foreach(folder IN LISTS folders)
        if(IS_DIRECTORY "${root}/${folder}")
            string(REPLACE "/" "\\" folder "${folder}")
            string(APPEND text "  !insertmacro \${MACRO} \"${folder}\"\n")
        endif()
    endforeach()
    math(EXPR size "(${size} + 1023) / 1024")
    string(APPEND text "!macroend\n!define KORVANE_SIZE_KB ${size}\n")
    # Written aside and renamed, so that a makensis reading it never sees half of it.
    string(RANDOM aside)
    file(WRITE "@CPACK_KORVANE_FILE_LIST@.${aside}" "${text}")
    file(RENAME "@CPACK_KORVANE_FILE_LIST@.${aside}" "@CPACK_KORVANE_FILE_LIST@")
]=] code @ONLY)
install(CODE "${code}")

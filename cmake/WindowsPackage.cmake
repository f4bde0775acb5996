# cpack builds a Windows installer (NSIS), an MSI for deployment by Group Policy or software
# distribution (cmake/MsiPackage.cmake, with Debian's wixl) and a portable .zip, all of the
# same folder.
set(CPACK_GENERATOR NSIS ZIP External)
set(CPACK_PACKAGE_NAME KorvaneConfig)
set(CPACK_PACKAGE_VENDOR "KorvaneConfig developers")
set(CPACK_PACKAGE_FILE_NAME KorvaneConfig-${PROJECT_VERSION}-win32)
set(CPACK_PACKAGE_INSTALL_DIRECTORY KorvaneConfig)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY KorvaneConfig)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Every time a package records is SOURCE_DATE_EPOCH's, or the last commit's
# (cmake/CPackProject.cmake.in).
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProject.cmake)
# The .zip is made again with one top folder, so that "Extract here" does not scatter the
# program among other downloads, in name order and with fixed times (cmake/repack_zip.py).
# Debian's own Python, which has python3-olefile for the MSI.
find_program(KORVANE_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(CPACK_KORVANE_PYTHON ${KORVANE_PYTHON})
set(CPACK_KORVANE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/WindowsFixups.cmake)
# The MSI, from the same staged folder.
find_program(KORVANE_WIXL NAMES wixl REQUIRED)
set(CPACK_KORVANE_WIXL ${KORVANE_WIXL})
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/MsiPackage.cmake)
# The MSI's check for a running program and held files (cmake/MsiCheck_win.cpp): a DLL that
# Windows Installer runs, in no folder that is installed; its exports undecorated, as
# Windows Installer names them.
add_library(KorvaneMsiCheck SHARED cmake/MsiCheck_win.cpp)
target_link_libraries(KorvaneMsiCheck PRIVATE korvane_options msi psapi)
# EnumProcesses from psapi.dll: Windows 7 has it in kernel32.dll only under another name.
target_compile_definitions(KorvaneMsiCheck PRIVATE PSAPI_VERSION=1)
target_link_options(KorvaneMsiCheck PRIVATE -static -Wl,--kill-at)
set_target_properties(KorvaneMsiCheck PROPERTIES PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/msi)
set(CPACK_KORVANE_MSI_CHECK ${PROJECT_BINARY_DIR}/msi/KorvaneMsiCheck.dll)
# The MSI's identity: one upgrade code for every version, so that each replaces the one
# before; a product code for each version, made from it.
set(CPACK_KORVANE_UPGRADE_CODE 5f0b7c1e-3a52-4d0e-9c6a-2e8d41b7a963)
set(CPACK_KORVANE_ICON ${PROJECT_SOURCE_DIR}/assets/icon.ico)

# The installer script is this tree's own (cmake/NSIS.template.in): it refuses to run while
# a program runs from the install folder, never replaces or removes a file it did not put in
# place, runs nothing of an earlier install, and leaves nothing behind on uninstall, which
# CPack's script does not promise.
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

# The licences, in a folder beside the program, with Windows line ends: the program's own,
# Qt's (the LGPL, the GPL it builds on, its authors and where its exact source is: written
# by scripts/windows-qt.sh beside the Qt it built), the GCC runtime's (libstdc++, libgcc:
# the GPL with its runtime library exception) and mingw-w64's (winpthreads, the C runtime's
# start-up code).
set(licenses ${PROJECT_BINARY_DIR}/licenses)
function(korvane_license name text)
    string(REGEX REPLACE "\r?\n" "\r\n" text "${text}")
    set(old "")
    if(EXISTS ${licenses}/${name})
        file(READ ${licenses}/${name} old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE ${licenses}/${name} "${text}")
    endif()
endfunction()
file(READ ${PROJECT_SOURCE_DIR}/LICENSE text)
korvane_license(KorvaneConfig.txt "${text}")
get_target_property(qt_core_dll ${Qt}::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(qt_licenses ${qt_core_dll}/../../licenses ABSOLUTE)
foreach(name Qt-LGPL-3.txt Qt-GPL-3.txt Qt-copyright.txt Qt-SOURCE.txt)
    if(NOT EXISTS ${qt_licenses}/${name})
        message(FATAL_ERROR "${qt_licenses}/${name} is missing: build Qt with scripts/windows-qt.sh")
    endif()
    file(READ ${qt_licenses}/${name} text)
    korvane_license(${name} "${text}")
endforeach()
file(READ /usr/share/common-licenses/GPL-3 text)
korvane_license(GCC-GPL-3.txt "${text}")
# The exception's text as Debian's mingw-w64 GCC runtime package records it.
file(READ /usr/share/doc/gcc-mingw-w64-i686-posix-runtime/copyright text)
string(FIND "${text}" "GCC RUNTIME LIBRARY EXCEPTION" start)
string(FIND "${text}" "requirements of the license of GCC." end)
if(start LESS 0 OR end LESS start)
    message(FATAL_ERROR "the GCC runtime library exception is not in Debian's copyright file")
endif()
math(EXPR length "${end} - ${start} + 35")
string(SUBSTRING "${text}" ${start} ${length} exception)
korvane_license(GCC-RUNTIME-EXCEPTION.txt "libstdc++-6.dll and libgcc_s_dw2-1.dll are GCC's \
runtime libraries, under the GNU General Public License version 3 (GCC-GPL-3.txt) with this \
exception:\n\n${exception}\n")
file(READ /usr/share/doc/mingw-w64-common/copyright text)
korvane_license(mingw-w64.txt "libwinpthread-1.dll (winpthreads) and the start-up code linked \
into the programs are mingw-w64's; this is Debian's record of its authors and licences \
(winpthreads: the Files: mingw-w64-libraries/winpthreads/* entries).\n\n${text}")
install(DIRECTORY ${licenses}/ DESTINATION licenses)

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


# cpack's External generator runs this on the staged folder: an MSI made with wixl that
# installs per machine into the 32-bit program folder, replaces an earlier version in place,
# refuses a newer one, makes a Start-menu shortcut for all users and removes all of it again.
# While a program runs from the install folder or one of its files is held, it changes
# nothing (cmake/MsiCheck_win.cpp): Windows Installer's own handling would stage the files
# for a restart, and leave a removed program's files behind.
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
set(version "${CPACK_PACKAGE_VERSION}")
set(upgrade "${CPACK_KORVANE_UPGRADE_CODE}")
string(UUID product NAMESPACE ${upgrade} NAME "product ${version}" TYPE SHA1)
string(UUID package NAMESPACE ${upgrade} NAME "package ${version}" TYPE SHA1)
set(program KorvaneConfig.exe)
# wixl takes its sources by paths relative to the folder it runs in.
set(top "${CPACK_TOPLEVEL_DIRECTORY}")
file(RELATIVE_PATH source "${top}" "${stage}")
file(COPY_FILE "${CPACK_KORVANE_ICON}" "${top}/KorvaneConfig.ico")
file(COPY_FILE "${CPACK_KORVANE_MSI_CHECK}" "${top}/KorvaneMsiCheck.dll")
if(NOT EXISTS "${stage}/${program}")
    message(FATAL_ERROR "no ${program} in ${stage}")
endif()

# Every name of the stage gets ids made from its path; each file is a component of its own,
# with a GUID made from the upgrade code and its path, the same in every version.
macro(korvane_id kind path)
    string(MD5 hash "${path}")
    set(${kind}_id "${kind}${hash}")
endmacro()
set(components "")
function(korvane_folder relative indent out)
    set(text "")
    file(GLOB entries LIST_DIRECTORIES true RELATIVE "${stage}/${relative}" "${stage}/${relative}*")
    list(SORT entries)
    foreach(entry IN LISTS entries)
        set(path "${relative}${entry}")
        if(IS_DIRECTORY "${stage}/${path}")
            korvane_id(d "${path}")
            korvane_folder("${path}/" "${indent}  " inner)
            string(APPEND text "${indent}<Directory Id=\"${d_id}\" Name=\"${entry}\">\n${inner}"
                "${indent}</Directory>\n")
        else()
            korvane_id(c "${path}")
            korvane_id(f "${path}")
            string(UUID guid NAMESPACE ${upgrade} NAME "component ${path}" TYPE SHA1)
            string(REPLACE "/" "\\" windows "${path}")
            string(APPEND text "${indent}<Component Id=\"${c_id}\" Guid=\"${guid}\">\n"
                "${indent}  <File Id=\"${f_id}\" Name=\"${entry}\" Source=\"${source}/${path}\""
                " KeyPath=\"yes\"")
            if(path STREQUAL program)
                # The program works in the Documents folder of whoever starts it, wherever
                # Windows keeps it now; a folder written into the shortcut would go stale.
                string(APPEND text ">\n${indent}    <Shortcut Id=\"StartMenuShortcut\""
                    " Directory=\"ProgramMenuFolder\" Name=\"KorvaneConfig\""
                    " Target=\"[#${f_id}]\" Arguments=\"--documents\" Advertise=\"no\"/>\n"
                    "${indent}  </File>\n")
            else()
                string(APPEND text "/>\n")
            endif()
            string(APPEND text "${indent}</Component>\n")
            set_property(GLOBAL APPEND PROPERTY korvane_components ${c_id})
        endif()
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
korvane_folder("" "          " tree)
get_property(components GLOBAL PROPERTY korvane_components)
set(references "")
foreach(component IN LISTS components)
    string(APPEND references "      <ComponentRef Id=\"${component}\"/>\n")
endforeach()

file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/KorvaneConfig.wxs" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">
  <Product Id=\"${product}\" Name=\"KorvaneConfig\" Version=\"${version}\"
      Manufacturer=\"${CPACK_PACKAGE_VENDOR}\" UpgradeCode=\"${upgrade}\" Language=\"1033\"
      Codepage=\"1252\">
    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"perMachine\"
        Description=\"KorvaneConfig ${version}\" Manufacturer=\"${CPACK_PACKAGE_VENDOR}\"/>
    <MajorUpgrade DowngradeErrorMessage=\"A newer version of KorvaneConfig is already installed.\"/>
    <Media Id=\"1\" Cabinet=\"KorvaneConfig.cab\" EmbedCab=\"yes\"/>
    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>
    <Property Id=\"ARPPRODUCTICON\" Value=\"KorvaneConfigIcon\"/>
    <Icon Id=\"KorvaneConfigIcon\" SourceFile=\"KorvaneConfig.ico\"/>
    <!-- Right after CostFinalize (1000), when the install folder is known, and before
        InstallValidate and RemoveExistingProducts change anything (wixl takes no After). -->
    <Binary Id=\"KorvaneMsiCheck\" SourceFile=\"KorvaneMsiCheck.dll\"/>
    <CustomAction Id=\"StopIfInUse\" BinaryKey=\"KorvaneMsiCheck\" DllEntry=\"StopIfInUse\"
        Execute=\"immediate\" Impersonate=\"yes\" Return=\"check\"/>
    <InstallExecuteSequence>
      <Custom Action=\"StopIfInUse\" Sequence=\"1001\"/>
    </InstallExecuteSequence>
    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">
      <Directory Id=\"ProgramFilesFolder\">
        <Directory Id=\"INSTALLDIR\" Name=\"KorvaneConfig\">
${tree}        </Directory>
      </Directory>
      <Directory Id=\"ProgramMenuFolder\"/>
    </Directory>
    <Feature Id=\"KorvaneConfig\" Level=\"1\">
${references}    </Feature>
  </Product>
</Wix>
")

# The cabinet records each file's time.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND find "${stage}" -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
        COMMAND_ERROR_IS_FATAL ANY)
endif()
set(msi "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi")
execute_process(COMMAND ${CPACK_KORVANE_WIXL} -a x86 -o "${msi}" KorvaneConfig.wxs
    WORKING_DIRECTORY "${top}" RESULT_VARIABLE failed ERROR_VARIABLE messages)
if(failed)
    message(FATAL_ERROR "wixl failed: ${messages}")
endif()
execute_process(COMMAND ${CPACK_KORVANE_PYTHON} ${CPACK_KORVANE_SOURCE_DIR}/cmake/msi_fix.py
    "${msi}" ${package} COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES "${msi}")

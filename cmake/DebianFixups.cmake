# Run by cpack once the Debian packages are made (CPACK_POST_BUILD_SCRIPTS), on the package
# and its debug-symbol package beside it:
# - CPack counts each folder's size on the disk it staged on (4 KiB on ext4, a few bytes on
#   tmpfs), so Installed-Size would depend on where it was built: here it is what dpkg counts
#   from the content, each file's size in KiB rounded up and one for every other entry;
# - the debug-symbol package's md5sums name the staging folder: made again from its files;
# - the debug-symbol package gets the documentation folder that Debian's have, a link to the
#   package's own (its copyright);
# - every mode is what dpkg expects and every time SOURCE_DATE_EPOCH.
# Each package is then built again by dpkg-deb, which puts the entries in name order.
set(packages)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.deb$")
        get_filename_component(folder "${package}" DIRECTORY)
        file(GLOB symbols "${folder}/*-dbgsym*.ddeb")
        list(APPEND packages "${package}" ${symbols})
    endif()
endforeach()
list(REMOVE_DUPLICATES packages)

foreach(package IN LISTS packages)
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    file(READ "${tree}/DEBIAN/control" control)
    if(control MATCHES "\nAuto-Built-Package: debug-symbols\n"
            AND control MATCHES "\nDepends: ([a-z0-9.+-]+) ")
        file(MAKE_DIRECTORY "${tree}/usr/share/doc")
        file(CREATE_LINK "${CMAKE_MATCH_1}" "${tree}/usr/share/doc/${CMAKE_MATCH_1}-dbgsym"
            SYMBOLIC)
    endif()

    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
    list(SORT entries)
    set(size 0)
    set(sums "")
    foreach(entry IN LISTS entries)
        if(entry MATCHES "^DEBIAN(/|$)")
            continue()
        endif()
        if(IS_SYMLINK "${tree}/${entry}" OR IS_DIRECTORY "${tree}/${entry}")
            math(EXPR size "${size} + 1")
        else()
            file(SIZE "${tree}/${entry}" bytes)
            math(EXPR size "${size} + (${bytes} + 1023) / 1024")
            file(MD5 "${tree}/${entry}" sum)
            string(APPEND sums "${sum}  ${entry}\n")
        endif()
    endforeach()
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n" control
        "${control}")
    file(WRITE "${tree}/DEBIAN/control" "${control}")
    file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")

    execute_process(COMMAND find "${tree}" -type d -exec chmod 0755 {} +
        COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND find "${tree}" -type f -perm -u+x -exec chmod 0755 {} +
        COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND find "${tree}" -type f ! -perm -u+x -exec chmod 0644 {} +
        COMMAND_ERROR_IS_FATAL ANY)
    if(IS_DIRECTORY "${tree}/usr/lib/debug")
        execute_process(COMMAND find "${tree}/usr/lib/debug" -type f -exec chmod 0644 {} +
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        execute_process(COMMAND find "${tree}" -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(REMOVE "${package}")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${package}"
        OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()

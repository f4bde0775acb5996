# Run by cpack once a Windows package is made (CPACK_POST_BUILD_SCRIPTS): the .zip is made
# again under one top folder, in name order, with fixed times.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(package MATCHES "\\.zip$")
        execute_process(COMMAND ${CPACK_KORVANE_PYTHON}
            ${CPACK_KORVANE_SOURCE_DIR}/cmake/repack_zip.py "${package}" ${CPACK_PACKAGE_FILE_NAME}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()

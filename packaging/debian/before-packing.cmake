# Run by CPack once the files are staged, before it packs them.
file(STRINGS ${CPACK_ORVIX9_CHANGELOG} first LIMIT_COUNT 1)
string(REGEX MATCH "\\(([^)]*)\\)" _ "${first}")
if(NOT CMAKE_MATCH_1 STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "${CPACK_ORVIX9_CHANGELOG} starts at ${CMAKE_MATCH_1}, "
                        "the project's version is ${CPACK_PACKAGE_VERSION}: add an entry")
endif()
file(READ ${CPACK_ORVIX9_METAINFO} metainfo)
string(FIND "${metainfo}" "<release version=\"${CPACK_PACKAGE_VERSION}\"" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${CPACK_ORVIX9_METAINFO} has no <release> for ${CPACK_PACKAGE_VERSION}")
endif()
# The programs without the compiler's name and version (.comment), as
# Debian's own packages are stripped.
file(GLOB_RECURSE programs LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*/bin/*)
if(NOT programs)
    message(FATAL_ERROR "no programs staged under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
    execute_process(COMMAND ${CPACK_ORVIX9_OBJCOPY} --remove-section=.comment ${program}
                    RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "${CPACK_ORVIX9_OBJCOPY} could not clean ${program}: ${error}")
    endif()
endforeach()

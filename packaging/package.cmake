# What the Debian package carries beside the programs, and the package
# itself, made by CPack: scripts/package configures a build for /usr, runs
# "cpack -G DEB" on it and tries what it made.

# /usr/share/doc/orvix9-panel: the licence, the changelog, and the sequence
# format with its example, which orvix9-test's manual page points to.
install(FILES packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
orvix9_install_gzipped(packaging/debian/changelog changelog ${CMAKE_INSTALL_DOCDIR})
# The guide's sources stay out: its HTML is installed on its own.
install(DIRECTORY examples docs DESTINATION ${CMAKE_INSTALL_DOCDIR} PATTERN guide EXCLUDE)
# The HTML guide registered with doc-base, for the system's documentation
# browsers; and what lintian is told about texts that are French.
set(ORVIX9_GUIDE_DIR ${CMAKE_INSTALL_FULL_DOCDIR}/guide)
configure_file(packaging/debian/doc-base.in ${PROJECT_BINARY_DIR}/doc-base @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/doc-base DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base
        RENAME orvix9-panel.orvix9-panel-guide)
install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME orvix9-panel)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvix9-panel)
set(CPACK_PACKAGE_CONTACT "orvix9-panel developers <orvix9-panel@localhost.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test panel for the ORVIX 9 input/output device")
# Read here: CPack would take CPACK_PACKAGE_DESCRIPTION_FILE's text escaped
# for XML ("device&apos;s").
file(READ ${CMAKE_CURRENT_LIST_DIR}/debian/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
# The runtime component only: the libraries' headers and CMake files stay out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};runtime;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# What the programs link, as dpkg-shlibdeps finds it, goes into Depends...
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ... with what they load without linking, which it cannot see.
set(ORVIX9_DEB_LOADED_DEPENDS
    # Liberation Sans, the look's Arial.
    fonts-liberation
    # Qt's own texts in French.
    qt6-translations-l10n
    # The drivers of the production records: the station's SQLite history
    # and the line's PostgreSQL.
    libqt6sql6-sqlite libqt6sql6-psql)
# Qt's X11 platform plugin, unless its package is Qt Gui's, which
# dpkg-shlibdeps names already (a package named twice is a fault for lintian).
find_program(ORVIX9_DPKG_QUERY dpkg-query)
if(ORVIX9_DPKG_QUERY AND TARGET Qt6::QXcbIntegrationPlugin)
    set(packages)
    foreach(target Qt6::QXcbIntegrationPlugin Qt6::Gui)
        get_target_property(file ${target} IMPORTED_LOCATION_RELEASE)
        execute_process(COMMAND ${ORVIX9_DPKG_QUERY} -S ${file}
                        OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
        string(REGEX REPLACE "[:,].*" "" owner "${owner}")
        if(failed OR NOT owner)
            message(FATAL_ERROR "no Debian package holds ${file}")
        endif()
        list(APPEND packages ${owner})
    endforeach()
    list(GET packages 0 xcb_package)
    list(GET packages 1 gui_package)
    if(NOT xcb_package STREQUAL gui_package)
        list(APPEND ORVIX9_DEB_LOADED_DEPENDS ${xcb_package})
    endif()
endif()
list(JOIN ORVIX9_DEB_LOADED_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# CPack stops before it packs if the changelog or the AppStream metadata do
# not name the version: a new version needs an entry in both.
set(CPACK_ORVIX9_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
set(CPACK_ORVIX9_METAINFO ${PROJECT_SOURCE_DIR}/data/org.orvix9.panel.metainfo.xml)
# The compiler's name and version in every program (.comment), which
# Debian's own packages strip as well.
set(CPACK_ORVIX9_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/before-packing.cmake)
include(CPack)

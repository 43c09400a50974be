# Cross-compiles for 64-bit Windows with Debian's mingw-w64. The posix thread
# model is the one Qt 6 needs (std::thread, std::mutex); the win32 one lacks them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVIX9_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVIX9_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVIX9_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVIX9_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come only from the mingw sysroot and from the
# prefixes given (the Windows Qt), never from the host's /usr; programs such as
# moc run on the host.
set(CMAKE_FIND_ROOT_PATH /usr/${ORVIX9_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Qt for Windows that scripts/windows-check builds, and the host's Qt
# tools of the same version (moc, rcc, uic) to go with it.
if(NOT DEFINED ORVIX9_QT_MINGW)
    if(DEFINED ENV{ORVIX9_QT_MINGW})
        set(ORVIX9_QT_MINGW "$ENV{ORVIX9_QT_MINGW}")
    else()
        set(ORVIX9_QT_MINGW /var/cache/orvix9-panel/qt-6.4.2-mingw)
    endif()
endif()
list(APPEND CMAKE_PREFIX_PATH "${ORVIX9_QT_MINGW}")
list(APPEND CMAKE_FIND_ROOT_PATH "${ORVIX9_QT_MINGW}")
if(NOT DEFINED QT_HOST_PATH)
    set(QT_HOST_PATH /usr)
endif()
if(NOT DEFINED QT_HOST_PATH_CMAKE_DIR)
    # Debian keeps the tools' CMake packages under its multiarch folder.
    file(GLOB ORVIX9_HOST_QT_TOOLS /usr/lib/*/cmake/Qt6CoreTools)
    if(ORVIX9_HOST_QT_TOOLS)
        list(GET ORVIX9_HOST_QT_TOOLS 0 ORVIX9_HOST_QT_TOOLS)
        get_filename_component(QT_HOST_PATH_CMAKE_DIR "${ORVIX9_HOST_QT_TOOLS}" DIRECTORY)
    endif()
endif()

# The programs under tools/, the device test they share (src/testrun) and the
# operator's station (src/station),
# reach the device through the line (line/line.h),
# never through the protocol's receiver or output frames: a program that
# included them would read or write the device beside the one Line, with its
# own read loop and its own answers.
#
#   cmake -DSOURCE_DIR=<the project> -P toolsthroughline.cmake

set(pattern "#[ \t]*include[ \t]*[<\"]([^>\"]*/)?protocol/(receiver|outputs)\\.h[>\"]")

# The pattern has to find the includes where they belong, or it would find
# nothing anywhere and prove nothing.
file(STRINGS ${SOURCE_DIR}/src/line/line.cpp own REGEX "${pattern}")
list(LENGTH own found)
if(NOT found EQUAL 2)
    message(FATAL_ERROR "the check no longer finds the line's own two includes of the receiver "
                        "and the output frames in src/line/line.cpp (found ${found})")
endif()

file(GLOB_RECURSE sources LIST_DIRECTORIES false
     ${SOURCE_DIR}/tools/*.h ${SOURCE_DIR}/tools/*.hpp ${SOURCE_DIR}/tools/*.cpp
     ${SOURCE_DIR}/tools/*.cc ${SOURCE_DIR}/tools/*.cxx
     ${SOURCE_DIR}/src/testrun/*.h ${SOURCE_DIR}/src/testrun/*.cpp
     ${SOURCE_DIR}/src/station/*.h ${SOURCE_DIR}/src/station/*.cpp)
list(LENGTH sources count)
if(count EQUAL 0)
    message(FATAL_ERROR "no source found under ${SOURCE_DIR}/tools")
endif()
set(offenders)
foreach(source ${sources})
    file(STRINGS ${source} hits REGEX "${pattern}")
    foreach(hit ${hits})
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        list(APPEND offenders "  ${name}: ${hit}")
    endforeach()
endforeach()
if(offenders)
    list(JOIN offenders "\n" lines)
    message(FATAL_ERROR "under tools/ or src/testrun, the receiver or the output frames are included; go "
                        "through line/line.h instead:\n${lines}")
endif()

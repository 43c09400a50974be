# cmake -DBUILD_DIR=... -DCONSUMER=... -DGENERATOR=... -DCXX=... [-DCXX_FLAGS=...]
#       [-DEXE_LINKER_FLAGS=...] -P installandbuild.cmake
if(DEFINED ENV{TMPDIR})
    set(tmp $ENV{TMPDIR})
else()
    set(tmp /tmp)
endif()
string(RANDOM LENGTH 12 suffix)
set(work ${tmp}/orvix9-devel-${suffix})
file(MAKE_DIRECTORY ${work})

function(step)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        file(REMOVE_RECURSE ${work})
        message(FATAL_ERROR "${ARGN}\n${out}")
    endif()
endfunction()

# The libraries' own install script, not "cmake --install": that one writes
# its list of files into the build tree.
step(${CMAKE_COMMAND} -DCMAKE_INSTALL_COMPONENT=devel -DCMAKE_INSTALL_PREFIX=${work}/prefix
     -P ${BUILD_DIR}/src/cmake_install.cmake)
step(${CMAKE_COMMAND} -S ${CONSUMER} -B ${work}/build -G ${GENERATOR}
     -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${work}/prefix
     "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXE_LINKER_FLAGS}")
step(${CMAKE_COMMAND} --build ${work}/build)
file(REMOVE_RECURSE ${work})

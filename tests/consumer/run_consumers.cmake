# Installs the current build into a scratch prefix, then builds and runs the
# consumer program against the installed copy twice: once found through
# find_package(rehabcmg), once through pkg-config.
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=... -DLIBDIR=lib
#         -DVERSION=0.1.0 -DC_COMPILER=cc -DPKG_CONFIG=pkg-config
#         [-DC_FLAGS=...] -P run_consumers.cmake
#
# C_FLAGS go to both compilations and links (a sanitizer build's library needs
# an instrumented program).
foreach(variable BUILD_DIR WORK_DIR SOURCE_DIR LIBDIR VERSION C_COMPILER PKG_CONFIG)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "run_consumers.cmake needs -D${variable}=...")
  endif()
endforeach()

function(run)
  cmake_parse_arguments(RUN "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${RUN_COMMAND} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN RUN_COMMAND " " shown)
    message(FATAL_ERROR "failed (${status}): ${shown}\n${out}\n${err}")
  endif()
  if(RUN_OUTPUT)
    string(STRIP "${out}" out)
    set(${RUN_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# The consumer must say it runs with the installed library, and what it grouped.
function(check_consumer label output)
  message(STATUS "${label}: ${output}")
  set(expected "rehabcmg ${VERSION} from ${prefix}/${LIBDIR}/librehabcmg.so")
  string(FIND "${output}" "${expected}" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${label}: expected output starting with\n  ${expected}\ngot\n  ${output}")
  endif()
  if(NOT output MATCHES ": B0102 motor 70 age 69$")
    message(FATAL_ERROR "${label}: unexpected grouping: ${output}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix with space")
run(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(installed include/rehabcmg/rehabcmg.h ${LIBDIR}/librehabcmg.so.0
        ${LIBDIR}/pkgconfig/rehabcmg.pc ${LIBDIR}/cmake/rehabcmg/rehabcmgConfig.cmake)
  if(NOT EXISTS "${prefix}/${installed}")
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()

# 1. find_package(rehabcmg) and the imported target rehabcmg::rehabcmg.
run(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/cmake" -B "${WORK_DIR}/cmake-build"
            -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
            -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS=${C_FLAGS}"
            "-DCMAKE_EXE_LINKER_FLAGS=${C_FLAGS}")
run(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-build")
run(COMMAND "${WORK_DIR}/cmake-build/consumer" ${VERSION} OUTPUT output)
check_consumer("find_package" "${output}")

# 2. pkg-config, with the .pc file found where it was installed; it locates the
# prefix from its own folder.
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
run(COMMAND ${PKG_CONFIG} --modversion rehabcmg OUTPUT pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config reports version ${pc_version}, expected ${VERSION}")
endif()
run(COMMAND ${PKG_CONFIG} --cflags --libs rehabcmg OUTPUT flags)
message(STATUS "pkg-config --cflags --libs rehabcmg: ${flags}")
separate_arguments(flags UNIX_COMMAND "${flags}")
run(COMMAND ${PKG_CONFIG} --variable=libdir rehabcmg OUTPUT pc_libdir)
separate_arguments(pc_libdir UNIX_COMMAND "${pc_libdir}")  # pkg-config escapes blanks
file(MAKE_DIRECTORY "${WORK_DIR}/pkg-config-build")
separate_arguments(extra_flags UNIX_COMMAND "${C_FLAGS}")
run(COMMAND ${C_COMPILER} ${extra_flags} "${SOURCE_DIR}/consumer.c" ${flags}
            "-Wl,-rpath,${pc_libdir}" -ldl -o "${WORK_DIR}/pkg-config-build/consumer")
run(COMMAND "${WORK_DIR}/pkg-config-build/consumer" ${VERSION} OUTPUT output)
# pkg-config spells the prefix through the .pc file's folder (lib/pkgconfig/../..).
get_filename_component(pc_libdir_real "${pc_libdir}" REALPATH)
get_filename_component(libdir_real "${prefix}/${LIBDIR}" REALPATH)
if(NOT pc_libdir_real STREQUAL libdir_real)
  message(FATAL_ERROR "pkg-config libdir ${pc_libdir} is not ${prefix}/${LIBDIR}")
endif()
string(REPLACE "${pc_libdir}" "${prefix}/${LIBDIR}" output "${output}")
check_consumer("pkg-config" "${output}")

file(REMOVE_RECURSE "${WORK_DIR}")

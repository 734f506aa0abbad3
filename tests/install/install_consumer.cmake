# Installs the build tree into a fresh prefix (default components, then the
# simulator component), checks that each installed public header compiles on
# its own, builds every example out of tree against the prefix once
# with pkg-config and once with find_package, runs both against the installed
# simulator and compares their output with the in-tree example's.
#
# Run with cmake -P; the caller passes BIN_DIR, SRC_DIR, WORK_DIR, LIBDIR,
# C_COMPILER, GENERATOR, PKG_CONFIG, SIM_LIB (in-tree simulator) and
# EXAMPLES_BIN_DIR, and for a cross build TOOLCHAIN_FILE, CROSS_PKG_CONFIG_LIBDIR
# and EMULATOR (its arguments separated by "|").
cmake_minimum_required(VERSION 3.25)

function(kalo_run what)
  cmake_parse_arguments(R "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${R_COMMAND}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${R_COMMAND}")
    message(FATAL_ERROR "${what} failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  if(R_OUTPUT)
    set(${R_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(kalo_expect_files state)
  foreach(f ${ARGN})
    if(state STREQUAL "present" AND NOT EXISTS "${PREFIX}/${f}")
      message(FATAL_ERROR "install left out ${f}")
    elseif(state STREQUAL "absent" AND EXISTS "${PREFIX}/${f}")
      message(FATAL_ERROR "${f} was installed without the simulator component")
    endif()
  endforeach()
endfunction()

set(PREFIX ${WORK_DIR}/prefix)
set(PREFIX_LIB ${PREFIX}/${LIBDIR})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/pkg-config)

set(emulator "")
set(emulator_lib_path "")
if(EMULATOR)
  string(REPLACE "|" ";" emulator "${EMULATOR}")
  # A search path the emulator already sets for its programs is kept
  # behind the prefix's.
  foreach(arg ${emulator})
    if(arg MATCHES "^LD_LIBRARY_PATH=(.*)$")
      set(emulator_lib_path "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()

# A program run under the simulator: preloaded, with the libraries of LIB_DIR
# first in the search path. A user-mode emulator gets the variables for the
# emulated program only, so they do not reach the emulator itself.
function(kalo_run_example out_var sim lib_dir program)
  set(vars LD_PRELOAD=${sim})
  if(lib_dir AND emulator_lib_path)
    list(APPEND vars LD_LIBRARY_PATH=${lib_dir}:${emulator_lib_path})
  elseif(lib_dir)
    list(APPEND vars LD_LIBRARY_PATH=${lib_dir})
  endif()
  if(emulator)
    set(cmd ${emulator})
    foreach(v ${vars})
      list(APPEND cmd -E ${v})
    endforeach()
    list(APPEND cmd ${program})
  else()
    set(cmd ${CMAKE_COMMAND} -E env ${vars} ${program})
  endif()
  kalo_run("running ${program}" COMMAND ${cmd} OUTPUT out)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# --- install ---------------------------------------------------------------
kalo_run("install" COMMAND ${CMAKE_COMMAND} --install ${BIN_DIR} --prefix ${PREFIX})
kalo_expect_files(present
  ${LIBDIR}/libmpi_kalo_adapter.so include/qo_common.h include/qo_osal.h
  ${LIBDIR}/pkgconfig/mpi_kalo_adapter.pc
  ${LIBDIR}/cmake/mpi_kalo_adapter/mpi_kalo_adapter-config.cmake)
set(simulator_files
  ${LIBDIR}/libslog.so ${LIBDIR}/libc_sec.so ${LIBDIR}/liborvel_hal.so
  ${LIBDIR}/libkalo_sim.so include/slog.h)
kalo_expect_files(absent ${simulator_files})

# Each installed public header stands on its own, in C99, with nothing but
# the default install: no source-tree folder and no platform header.
file(GLOB installed_headers RELATIVE ${PREFIX}/include ${PREFIX}/include/*.h)
foreach(h ${installed_headers})
  file(WRITE ${WORK_DIR}/header_check.c "#include \"${h}\"\n")
  kalo_run("installed header ${h} on its own"
    COMMAND ${C_COMPILER} -std=c99 -Wall -Wextra -Werror -fsyntax-only
            -I${PREFIX}/include ${WORK_DIR}/header_check.c)
endforeach()
kalo_run("install simulator"
  COMMAND ${CMAKE_COMMAND} --install ${BIN_DIR} --prefix ${PREFIX} --component simulator)
kalo_expect_files(present ${simulator_files})

# The platform libraries sit beside the library in this prefix rather than
# in the linker's default folders; the link of a consumer needs them to
# resolve the library's own dependencies.
set(rpath_link -Wl,-rpath-link,${PREFIX_LIB})

# --- pkg-config ------------------------------------------------------------
set(pc_env PKG_CONFIG_PATH=${PREFIX_LIB}/pkgconfig)
if(CROSS_PKG_CONFIG_LIBDIR)
  list(APPEND pc_env PKG_CONFIG_LIBDIR=${CROSS_PKG_CONFIG_LIBDIR})
endif()
kalo_run("pkg-config"
  COMMAND ${CMAKE_COMMAND} -E env ${pc_env}
          ${PKG_CONFIG} --cflags --libs mpi_kalo_adapter
  OUTPUT pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")

file(GLOB example_sources ${SRC_DIR}/examples/*.c)
if(NOT example_sources)
  message(FATAL_ERROR "no example sources in ${SRC_DIR}/examples")
endif()
set(examples "")
foreach(src ${example_sources})
  get_filename_component(name ${src} NAME_WE)
  list(APPEND examples ${name})
  kalo_run("pkg-config build of ${name}"
    COMMAND ${C_COMPILER} -std=c99 -Wall -Wextra -Werror
            ${src} ${pc_flags} ${rpath_link} -o ${WORK_DIR}/pkg-config/${name})
endforeach()

# --- find_package ----------------------------------------------------------
set(cmake_args -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${PREFIX}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_EXE_LINKER_FLAGS=${rpath_link}
  -DKALO_EXAMPLES_DIR=${SRC_DIR}/examples)
if(TOOLCHAIN_FILE)
  list(APPEND cmake_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
kalo_run("find_package configure"
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer
          -B ${WORK_DIR}/find-package ${cmake_args})
kalo_run("find_package build"
  COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/find-package)

# --- run and compare -------------------------------------------------------
foreach(name ${examples})
  kalo_run_example(expected ${SIM_LIB} "" ${EXAMPLES_BIN_DIR}/${name})
  if(expected STREQUAL "")
    message(FATAL_ERROR "in-tree ${name} printed nothing")
  endif()
  foreach(build pkg-config find-package/examples)
    kalo_run_example(got ${PREFIX_LIB}/libkalo_sim.so ${PREFIX_LIB}
      ${WORK_DIR}/${build}/${name})
    # Both tgid lines are derived from the process id, so they differ per run.
    string(REGEX REPLACE "tgid: -?[0-9]+" "tgid: N" got_cmp "${got}")
    string(REGEX REPLACE "tgid: -?[0-9]+" "tgid: N" expected_cmp "${expected}")
    if(NOT got_cmp STREQUAL expected_cmp)
      message(FATAL_ERROR "${build} build of ${name} printed\n${got}\n"
        "where the in-tree one printed\n${expected}")
    endif()
  endforeach()
  message(STATUS "${name}: both installed builds print what the in-tree one prints")
endforeach()

# Installs the build tree into a fresh prefix (default components, then the
# simulator component) and checks that each installed public header compiles
# on its own. Then builds every example out of tree as app.c with the
# consumer commands of README.md, taken from the README itself (the sh
# blocks marked "install-test: private" and "install-test: system") and run
# as they stand, and once with find_package; runs each build against the
# installed simulator and compares its output with the in-tree example's.
#
# Run with cmake -P; the caller passes BIN_DIR, SRC_DIR, WORK_DIR, LIBDIR,
# C_COMPILER, GENERATOR, PKG_CONFIG, SIM_LIB (in-tree simulator) and
# EXAMPLES_BIN_DIR, and for a cross build TOOLCHAIN_FILE, CROSS_PKG_CONFIG_LIBDIR
# and EMULATOR (its arguments separated by "|").
cmake_minimum_required(VERSION 3.25)

function(kalo_run what)
  cmake_parse_arguments(R "" "OUTPUT;WORKING_DIRECTORY" "COMMAND" ${ARGN})
  if(NOT R_WORKING_DIRECTORY)
    set(R_WORKING_DIRECTORY ${WORK_DIR})
  endif()
  execute_process(COMMAND ${R_COMMAND} WORKING_DIRECTORY ${R_WORKING_DIRECTORY}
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
file(MAKE_DIRECTORY ${WORK_DIR})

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

# --- the README's consumer commands ----------------------------------------
# The sh block that follows "<!-- install-test: NAME -->" in README.md, split
# into its build lines and its last line (the one that runs the program, for
# the private prefix).
function(kalo_readme_block name build_var run_var)
  file(READ ${SRC_DIR}/README.md readme)
  set(marker "<!-- install-test: ${name} -->\n```sh\n")
  string(FIND "${readme}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md has no sh block after <!-- install-test: ${name} -->")
  endif()
  string(LENGTH "${marker}" marker_len)
  math(EXPR at "${at} + ${marker_len}")
  string(SUBSTRING "${readme}" ${at} -1 rest)
  string(FIND "${rest}" "```" end)
  if(end LESS 1)
    message(FATAL_ERROR "the install-test: ${name} block of README.md is empty or not closed")
  endif()
  string(SUBSTRING "${rest}" 0 ${end} block)
  string(REGEX REPLACE "\n$" "" block "${block}")
  string(FIND "${block}" "\n" last_nl REVERSE)
  if(last_nl EQUAL -1)
    set(build "${block}\n")
    set(run "")
  else()
    math(EXPR after "${last_nl} + 1")
    string(SUBSTRING "${block}" 0 ${after} build)
    string(SUBSTRING "${block}" ${after} -1 run)
  endif()
  message(STATUS "README block ${name}:\n${block}")
  set(${build_var} "${build}" PARENT_SCOPE)
  set(${run_var} "${run}" PARENT_SCOPE)
endfunction()

# A folder with the example as app.c, and the build tree where the README
# expects it (from the source tree: build/default).
function(kalo_consumer_dir out_var what src)
  get_filename_component(name ${src} NAME_WE)
  set(dir ${WORK_DIR}/${what}/${name})
  file(MAKE_DIRECTORY ${dir}/build)
  file(CREATE_LINK ${BIN_DIR} ${dir}/build/default SYMBOLIC)
  configure_file(${src} ${dir}/app.c COPYONLY)
  set(${out_var} ${dir} PARENT_SCOPE)
endfunction()

# Runs README lines with sh -e in DIR, with the variables ENV set.
function(kalo_run_readme what dir lines out_var)
  cmake_parse_arguments(R "" "" "ENV" ${ARGN})
  file(WRITE ${dir}/${what}.sh "${lines}")
  kalo_run("README ${what} commands in ${dir}"
    COMMAND ${CMAKE_COMMAND} -E env ${R_ENV} ${SH} -e ${dir}/${what}.sh
    WORKING_DIRECTORY ${dir} OUTPUT out)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

function(kalo_expect_same_output build name got expected)
  # Both tgid lines are derived from the process id, so they differ per run.
  string(REGEX REPLACE "tgid: -?[0-9]+" "tgid: N" got_cmp "${got}")
  string(REGEX REPLACE "tgid: -?[0-9]+" "tgid: N" expected_cmp "${expected}")
  if(NOT got_cmp STREQUAL expected_cmp)
    message(FATAL_ERROR "${build} build of ${name} printed\n${got}\n"
      "where the in-tree one printed\n${expected}")
  endif()
endfunction()

find_program(SH sh REQUIRED)
if(NOT LIBDIR STREQUAL "lib")
  message(FATAL_ERROR "the README's commands name $prefix/lib, this build installs into ${LIBDIR}")
endif()
# The README's cmake and pkg-config are the ones this build found.
get_filename_component(cmake_bin_dir ${CMAKE_COMMAND} DIRECTORY)
get_filename_component(pkg_config_dir ${PKG_CONFIG} DIRECTORY)
set(tool_path "${cmake_bin_dir}:${pkg_config_dir}:$ENV{PATH}")
set(readme_path "PATH=${tool_path}")
set(readme_env "")
if(EMULATOR)
  # The README's cc is the cross compiler here, and pkg-config reads the
  # target's .pc files.
  file(MAKE_DIRECTORY ${WORK_DIR}/cross-bin)
  file(WRITE ${WORK_DIR}/cross-bin/cc "#!/bin/sh\nexec \"${C_COMPILER}\" \"$@\"\n")
  file(CHMOD ${WORK_DIR}/cross-bin/cc PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(readme_path "PATH=${WORK_DIR}/cross-bin:${tool_path}")
  list(APPEND readme_env PKG_CONFIG_LIBDIR=${CROSS_PKG_CONFIG_LIBDIR})
endif()

kalo_readme_block(private private_build private_run)
if(NOT private_run MATCHES "LD_PRELOAD=.*[.]/app$")
  message(FATAL_ERROR "the private-prefix block of README.md should end by running ./app "
    "under the simulator, not with: ${private_run}")
endif()
kalo_readme_block(system system_build system_run)

file(GLOB example_sources ${SRC_DIR}/examples/*.c)
if(NOT example_sources)
  message(FATAL_ERROR "no example sources in ${SRC_DIR}/examples")
endif()
set(examples "")
set(readme_prefix ${WORK_DIR}/readme-prefix)
foreach(src ${example_sources})
  get_filename_component(name ${src} NAME_WE)
  list(APPEND examples ${name})
  kalo_run_example(expected ${SIM_LIB} "" ${EXAMPLES_BIN_DIR}/${name})
  if(expected STREQUAL "")
    message(FATAL_ERROR "in-tree ${name} printed nothing")
  endif()
  set(expected_${name} "${expected}")

  # Private prefix: install, build and run, all as written.
  kalo_consumer_dir(dir readme-private ${src})
  kalo_run_readme(build ${dir} "${private_build}" ignored
    ENV ${readme_path} ${readme_env} prefix=${readme_prefix})
  if(EMULATOR)
    # The run line starts a native program; here the emulator runs it with
    # the same two variables.
    kalo_run_example(got ${readme_prefix}/lib/libkalo_sim.so ${readme_prefix}/lib ${dir}/app)
  else()
    kalo_run_readme(run ${dir} "${private_run}\n" got ENV prefix=${readme_prefix})
  endif()
  kalo_expect_same_output("README private-prefix" ${name} "${got}" "${expected}")

  # System prefix: the .pc file in pkg-config's search path and the platform
  # libraries in the linker's, as a system install has them; the prefix
  # stands in for the system's folders. A cross linker reads neither from
  # the environment, so this case is native only.
  if(NOT EMULATOR)
    kalo_consumer_dir(dir readme-system ${src})
    kalo_run_readme(build ${dir} "${system_build}${system_run}\n" ignored
      ENV ${readme_path} PKG_CONFIG_PATH=${PREFIX_LIB}/pkgconfig LD_LIBRARY_PATH=${PREFIX_LIB})
    kalo_run_example(got ${PREFIX_LIB}/libkalo_sim.so ${PREFIX_LIB} ${dir}/app)
    kalo_expect_same_output("README system-prefix" ${name} "${got}" "${expected}")
  endif()
endforeach()

# --- find_package ----------------------------------------------------------
set(cmake_args -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${PREFIX}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DKALO_EXAMPLES_DIR=${SRC_DIR}/examples)
if(TOOLCHAIN_FILE)
  list(APPEND cmake_args -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
endif()
kalo_run("find_package configure"
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer
          -B ${WORK_DIR}/find-package ${cmake_args})
kalo_run("find_package build"
  COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/find-package)
foreach(name ${examples})
  kalo_run_example(got ${PREFIX_LIB}/libkalo_sim.so ${PREFIX_LIB}
    ${WORK_DIR}/find-package/examples/${name})
  kalo_expect_same_output(find_package ${name} "${got}" "${expected_${name}}")
  message(STATUS "${name}: the README's builds and the find_package build print what the "
    "in-tree one prints")
endforeach()

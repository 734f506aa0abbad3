# kalo_add_gtest(<name>
#     SOURCES <files...>
#     [WHITEBOX]          link the static archive kalo_core_wb instead of the .so
#     [HAL_MINIMAL]       link the driver-library stand-in without its weak functions
#     [AFFINITY]          link the sched_getaffinity/sysconf interposer
#     [LIBS <targets...>]
#     [LABELS <labels...>])
#
# Every test executable gets the simulator linked ahead of libc, the platform
# stand-ins, the shared fixture (tests/common) and gtest/gmock; each test case
# is registered as its own ctest process.
function(kalo_add_gtest name)
  cmake_parse_arguments(T "WHITEBOX;HAL_MINIMAL;AFFINITY" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  if(T_WHITEBOX)
    set(_product kalo_core_wb)
  else()
    set(_product mpi_kalo_adapter)
  endif()
  if(T_HAL_MINIMAL)
    set(_hal kalo_hal_minimal)
  else()
    set(_hal kalo_hal)
  endif()
  set(_pre "-Wl,--no-as-needed")
  if(T_AFFINITY)
    list(APPEND _pre kalo_sim_affinity)
  endif()
  target_link_libraries(${name} PRIVATE
    ${_pre} kalo_sim "-Wl,--as-needed"
    kalo_test_common ${_product} ${_hal} kalo_platform_control
    ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads ${CMAKE_DL_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(_labels ${T_LABELS})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS "${_labels}")
endfunction()

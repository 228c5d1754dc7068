# Two kinds of tests:
#   zyn_unit_test: a GoogleTest program, built in both configurations (label "unit");
#   zyn_host_test: a pytest file that runs the built programs the way their host
#     does, under the device stand-ins in sim/ (label "host"); in the sanitizer
#     tree only those marked SANITIZED (the browser's engine does not run
#     under the ASan runtime).
# Host tests find the build through environment variables set here. In the
# receiver's tree both run under the emulator: CMake puts it before every
# unit test, and the host tests put it before every program they start
# (ZYN_EMULATOR), taking the launchers that stay on this machine from the
# tree built for it (ZYN_HOST_BUILD).

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# A target for which the system has no GoogleTest library (the receiver's
# MIPS tree) builds it from Debian's sources.
find_package(GTest QUIET)
if(NOT GTest_FOUND)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "The tests need GoogleTest, found neither as a library nor as sources in "
                        "/usr/src/googletest; configure with -DBUILD_TESTING=OFF to build the programs alone.")
  endif()
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# The receiver's MIPS tree runs every host test of the scanner and the quartz2
# tools at 32 bits; the 32-bit ARM tree only those that differ there.
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_SYSTEM_PROCESSOR MATCHES "^mips")
  set(ZYN_EVERY_HOST_TEST ON)
else()
  set(ZYN_EVERY_HOST_TEST OFF)
endif()

if(CMAKE_CROSSCOMPILING)
  set(ZYN_HOST_BUILD "${CMAKE_SOURCE_DIR}/build" CACHE PATH "The tree built for this machine")
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " zyn_emulator)
  set(ZYN_EMULATION_ENV "ZYN_EMULATOR=${zyn_emulator};ZYN_HOST_BUILD=${ZYN_HOST_BUILD}")
endif()

function(zyn_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS unit TIMEOUT 300)
endfunction()

# PYTEST_ARGS go before the file (tools/host-test.py finds the file last).
function(zyn_host_test name file)
  cmake_parse_arguments(ARG "SANITIZED" "TIMEOUT;PROCESSORS" "DEPENDS;ENV;PYTEST_ARGS" ${ARGN})
  if(ZYN_SANITIZE AND NOT ARG_SANITIZED)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider ${ARG_PYTEST_ARGS}
            ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  set_tests_properties(${name} PROPERTIES
    LABELS host TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "ZYN_BUILD=${CMAKE_BINARY_DIR};ZYN_SOURCE=${CMAKE_SOURCE_DIR};PYTHONPATH=${CMAKE_SOURCE_DIR}/sim/python;${ZYN_EMULATION_ENV};${ARG_ENV}")
  # A test that runs a web engine counts for several processors, so that
  # ctest -j does not start more of them than the machine can run in time.
  if(ARG_PROCESSORS)
    set_tests_properties(${name} PROPERTIES PROCESSORS ${ARG_PROCESSORS})
  endif()
  # The stand-ins are preloaded ahead of the ASan runtime, which it would
  # otherwise refuse; they are built without the sanitizer themselves.
  if(ZYN_SANITIZE)
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::verify_asan_link_order=0")
  endif()
endfunction()

# zyn_fuzz_target: a libFuzzer target (LLVMFuzzerTestOneInput) with its seed
# corpus, kept in the repository. Built only in the fuzzing configuration,
# where `make check` runs each for a few seconds (label "fuzz") and
# `make fuzz` for as long as asked (ZYN_FUZZ_SECONDS).
add_custom_target(zyn-fuzz-targets)
function(zyn_fuzz_target name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT ZYN_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(zyn-fuzz-targets ${name})
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/tools/run-fuzz.sh $<TARGET_FILE:${name}>
            ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS} 5)
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 7200)
endfunction()

# ym_add_test(NAME SOURCES src... [LIBS lib...] [ENV VAR=value...])
# One GoogleTest file becomes one test program and one ctest entry. Tests run
# from the build folder with the sanitizers' reports made fatal.
function(ym_add_test name)
  if(NOT YM_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;YM_BIN_DIR=${CMAKE_BINARY_DIR}/bin;YM_LIB_DIR=${CMAKE_BINARY_DIR}/lib;${T_ENV}"
    TIMEOUT 300)
endfunction()

# ym_add_fuzz(NAME SOURCES src... [LIBS lib...])
# One fuzz target: a file defining LLVMFuzzerTestOneInput, with its inputs
# in fuzz/NAME/ beside the CMakeLists.txt that calls this: seed/ (the start
# corpus) and crash/ (every input that once crashed it, kept as a
# regression). With YM_FUZZ the program is a libFuzzer fuzzer; otherwise it
# is the same entry with a replay main, and ctest runs it over both folders.
function(ym_add_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name})
  set(target fuzz_${name})
  add_executable(${target} ${F_SOURCES})
  target_link_libraries(${target} PRIVATE ${F_LIBS})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(YM_FUZZ)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/YmFuzzReplay.cc)
    if(YM_TESTS)
      add_test(NAME ${target} COMMAND ${target} ${corpus}/seed ${corpus}/crash)
      set_tests_properties(${target} PROPERTIES
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
        TIMEOUT 300)
    endif()
  endif()
  file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${target} ${corpus}\n")
endfunction()

# Targets see only what they link. Each library publishes the headers of its
# folder (not those of internal/, tests/, fuzz/ or bench/) through a tree of
# links in the build directory, included as from the repository root, e.g.
# #include "platform/rts/heap.h". A target finds a library's headers only when
# it links that library, and never its internal/ headers, which the library's
# own sources alone reach.

# suite_headers(target folder scope): publishes folder's headers for target,
# PUBLIC for a library with sources, INTERFACE for one of headers only.
function(suite_headers target folder scope)
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
  set(public ${CMAKE_BINARY_DIR}/include/${target})
  set(private ${CMAKE_BINARY_DIR}/include-internal/${target})
  file(REMOVE_RECURSE ${public} ${private})
  file(MAKE_DIRECTORY ${public}/${relative})
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
  foreach(header ${headers})
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${header} ${public}/${relative}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${public}>)
  if(IS_DIRECTORY ${folder}/internal)
    file(MAKE_DIRECTORY ${private}/${relative})
    file(CREATE_LINK ${folder}/internal ${private}/${relative}/internal SYMBOLIC)
    target_include_directories(${target} PRIVATE ${private})
  endif()
endfunction()

# suite_library(name SOURCES...): a static library of the headers in the
# folder of its first source.
function(suite_library name)
  add_library(${name} STATIC ${ARGN})
  list(GET ARGN 0 first)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR}/${first} DIRECTORY)
  suite_headers(${name} ${folder} PUBLIC)
endfunction()

# suite_header_library(name): a library of the headers in the current folder
# alone, with no sources.
function(suite_header_library name)
  add_library(${name} INTERFACE)
  suite_headers(${name} ${CMAKE_CURRENT_SOURCE_DIR} INTERFACE)
endfunction()

# suite_program(name SOURCES...): a program installed into bin/. Programs
# carry the C++ run-time inside them: loading and relocating the shared C++
# library at every start would cost more than the whole of a short run. The
# sanitizers and the fuzzer bring run-times of their own and keep it shared.
function(suite_program name)
  add_executable(${name} ${ARGN})
  if(NOT SUITE_SANITIZE AND NOT SUITE_FUZZ)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION bin)
endfunction()

# Tests, benchmarks and fuzzers also reach the helpers beside them (tests/,
# testing/) and the internals of the library they test.
function(suite_test_includes name)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    SUITE_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    SUITE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# suite_tests(name SOURCES... LIBS libs...): a GoogleTest executable run by CTest.
# Test executables go to tests/ so bin/ holds only the programs.
function(suite_tests name)
  if(NOT SUITE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  suite_test_includes(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Names without the printed parameter values, which can be long byte dumps.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
endfunction()

# suite_fuzzer(name SOURCES... LIBS libs...): a libFuzzer target, built only with SUITE_FUZZ.
function(suite_fuzzer name)
  if(NOT SUITE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(${name} ${F_UNPARSED_ARGUMENTS})
  suite_test_includes(${name})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()

# suite_benchmark(name SOURCES... LIBS libs...): a Google Benchmark program,
# built only with SUITE_BENCH and run by `make bench`.
function(suite_benchmark name)
  if(NOT SUITE_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  add_executable(${name} ${B_UNPARSED_ARGUMENTS})
  suite_test_includes(${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_definitions(${name} PRIVATE SUITE_LEAST_DIR="${CMAKE_BINARY_DIR}/bench/least")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# suite_least_program(name SOURCES...): a plain C program doing the least that
# an operation's work needs, which a benchmark runs beside the suite's
# program; built only with SUITE_BENCH, into bench/least/.
function(suite_least_program name)
  if(NOT SUITE_BENCH)
    return()
  endif()
  add_executable(${name} ${ARGN})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/least)
endfunction()

# suite_include_probe(name header LIBS libs... [REFUSED]): a test that builds a
# program including header and linking libs; with REFUSED it passes only when
# the compiler cannot find the header.
function(suite_include_probe name header)
  if(NOT SUITE_TESTS)
    return()
  endif()
  cmake_parse_arguments(P "REFUSED" "" "LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/tests/include_probe.cpp)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  target_compile_definitions(${name} PRIVATE PROBE_HEADER="${header}")
  add_test(NAME Includes.${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name})
  set_tests_properties(Includes.${name} PROPERTIES RESOURCE_LOCK build_directory)
  if(P_REFUSED)
    # GCC says "header: No such file", clang "'header' file not found".
    set_tests_properties(Includes.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${header}(: No such file|' file not found)")
  endif()
endfunction()

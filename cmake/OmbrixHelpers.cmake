# Helpers shared by every folder of the build.

find_package(GTest REQUIRED)
include(GoogleTest)

set(OMBRIX_ISOLATE ${PROJECT_SOURCE_DIR}/tests/netns/run-isolated)
set(OMBRIX_PAIR ${PROJECT_SOURCE_DIR}/tests/netns/run-pair)

# ombrix_add_gtest(NAME <name> SOURCES <src...> [LIBS <lib...>]
#                  [ISOLATED | PAIR] [LOCKS <resource...>] [TIMEOUT <s>] [LABELS <l...>]
#                  [DISCOVER])
# One GoogleTest executable. ISOLATED runs it in a network namespace of its own
# with only loopback up: every test that starts something that may join a
# multicast group must be ISOLATED. PAIR runs it in the first of two
# namespaces joined by a veth pair (tests/netns/run-pair), for tests that send
# to a group; it is skipped where namespaces cannot be made. LOCKS names fixed ports or other shared
# resources so that ctest never runs two holders at once. DISCOVER registers
# each test case separately so that slow cases run in parallel.
function(ombrix_add_gtest)
  cmake_parse_arguments(T "ISOLATED;PAIR;DISCOVER" "NAME;TIMEOUT" "SOURCES;LIBS;LOCKS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  if(T_PAIR)
    target_link_libraries(${T_NAME} PRIVATE ombrix_netns_pair)
    list(APPEND T_LABELS netns)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(launcher "")
  if(T_ISOLATED)
    set(launcher ${OMBRIX_ISOLATE})
  elseif(T_PAIR)
    set(launcher ${OMBRIX_PAIR})
  endif()
  if(T_DISCOVER)
    if(T_ISOLATED)
      set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR ${OMBRIX_ISOLATE})
    endif()
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" RESOURCE_LOCK "${T_LOCKS}")
  else()
    add_test(NAME ${T_NAME} COMMAND ${launcher} $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
    if(T_PAIR)
      set_tests_properties(${T_NAME} PROPERTIES SKIP_RETURN_CODE 77)
    endif()
    if(T_LOCKS)
      set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
    endif()
    if(T_LABELS)
      set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
  endif()
endfunction()

# ombrix_add_fuzz(NAME <name> SOURCES <src...> [LIBS <lib...>] CORPUS <dir>)
# A libFuzzer target (entry point LLVMFuzzerTestOneInput). With OMBRIX_FUZZ it is
# a real fuzzer; otherwise it links a small driver that replays every file of
# the seed corpus, and ctest runs that replay.
function(ombrix_add_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  if(OMBRIX_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  else()
    target_sources(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
    add_test(NAME ${F_NAME}_replay COMMAND ${F_NAME} ${F_CORPUS})
    set_tests_properties(${F_NAME}_replay PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()

# Adds every direct subfolder of the calling folder that has a CMakeLists.txt,
# so that a new simulator, test suite, benchmark or fuzz target joins by existing.
function(ombrix_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

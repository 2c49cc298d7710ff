# Instrumentation of a fuzzing build (KELV_BUILD_FUZZERS): every library is built
# with libFuzzer's coverage hooks, AddressSanitizer and UndefinedBehaviorSanitizer,
# so that the targets of fuzz/ see into all of the code they call. Included by the
# top-level CMakeLists.txt before any library is added. Needs clang.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KELV_BUILD_FUZZERS needs clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}: "
                      "configure with -DCMAKE_CXX_COMPILER=clang++")
endif()
if(KELV_SANITIZE)
  message(FATAL_ERROR "KELV_BUILD_FUZZERS already sanitizes; leave KELV_SANITIZE off")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)

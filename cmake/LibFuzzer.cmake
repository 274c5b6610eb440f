# libFuzzer comes with clang (Debian: clang and libclang-rt-dev). Every target
# is compiled with its coverage instrumentation, so that the fuzzer sees the
# branches of the libraries under test; only a fuzz target links libFuzzer's
# main (-fsanitize=fuzzer).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QUORVEL_LIBFUZZER needs clang (the fuzz preset); ${CMAKE_CXX_COMPILER_ID} has no libFuzzer")
endif()
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
check_cxx_source_compiles([[
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }
]] QUORVEL_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT QUORVEL_HAVE_LIBFUZZER)
  message(FATAL_ERROR "clang cannot link libFuzzer (-fsanitize=fuzzer): run scripts/setup.sh")
endif()
add_compile_options(-fsanitize=fuzzer-no-link
  "-fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/fuzz-coverage-ignorelist.txt")

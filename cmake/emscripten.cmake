# WebAssembly with Debian's emscripten (scripts/setup.sh web): its own
# toolchain, with the project's settings for every target.
#
# em++ runs parts of its linker in node, which finds the JavaScript modules
# it needs (acorn) in Debian's /usr/share/nodejs only when node is Debian's
# own; NODE_PATH points any node there, for the checks of the configure step
# and, through a launcher, for every link.
set(ENV{NODE_PATH} /usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

# The tests run under node. Emscripten 3.1.6's start-up code fetches the
# module with fetch() wherever there is one, which node's cannot do with a
# file path.
find_program(QUORVEL_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${QUORVEL_NODE};--no-experimental-fetch")

set(debian_emscripten /usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS "${debian_emscripten}")
  message(FATAL_ERROR "Debian's emscripten is not installed (${debian_emscripten}): run scripts/setup.sh web")
endif()
include("${debian_emscripten}")

# Exceptions as the other builds have them (GoogleTest, the libraries'
# error paths); a column grows the heap to its run's size.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions -sALLOW_MEMORY_GROWTH=1")

# Builds the package target and checks that it made the zip.
#   cmake -DBUILD=<build folder> -DZIP=<the zip it must make> -P make_package.cmake
file(REMOVE "${ZIP}")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD}" --target package RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "cmake --build ${BUILD} --target package: ${code}")
endif()
if(NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "the package target made no ${ZIP}")
endif()
file(SIZE "${ZIP}" size)
message(STATUS "${ZIP}: ${size} bytes")

# The game starter, a Windows program: cross-built with mingw-w64 in builds of its own, 32-bit as
# it ships and 64-bit with its test programs, which the tests run under wine64.
include(ExternalProject)

foreach(compiler i686-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++-win32)
  find_program(found_${compiler} ${compiler})
  if(NOT found_${compiler})
    message(FATAL_ERROR "${compiler} is missing: run scripts/setup")
  endif()
endforeach()

function(nx_mingw_build name source toolchain)
  ExternalProject_Add(${name}
    SOURCE_DIR "${source}"
    PREFIX "${CMAKE_BINARY_DIR}/starter/${name}"
    BINARY_DIR "${CMAKE_BINARY_DIR}/starter/${name}/build"
    CMAKE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}" -DCMAKE_BUILD_TYPE=Release
               "-DNX_WERROR=${NX_WERROR}"
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${ARGN})
endfunction()

set(NX_STARTER_DELIVERABLE "${CMAKE_BINARY_DIR}/starter/starter_i686/build/HollowmereWardenfell.exe")
set(NX_STARTER_PROGRAMS "${CMAKE_BINARY_DIR}/starter/starter_x86_64/build")
nx_mingw_build(starter_i686 "${PROJECT_SOURCE_DIR}/starter" MingwI686.cmake "${NX_STARTER_DELIVERABLE}")
nx_mingw_build(starter_x86_64 "${PROJECT_SOURCE_DIR}/tests/starter/programs" MingwX86_64.cmake
               "${NX_STARTER_PROGRAMS}/starter/HollowmereWardenfell.exe")

add_subdirectory("${PROJECT_SOURCE_DIR}/tests/starter" "${CMAKE_BINARY_DIR}/tests/starter")

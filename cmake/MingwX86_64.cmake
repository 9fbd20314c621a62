# 64-bit Windows: the starter and its test programs, which run under wine64.
set(NX_MINGW_ARCH x86_64)
set(NX_MINGW_TRIPLET x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake")

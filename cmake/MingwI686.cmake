# 32-bit Windows: the starter as it ships.
set(NX_MINGW_ARCH i686)
set(NX_MINGW_TRIPLET i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake")

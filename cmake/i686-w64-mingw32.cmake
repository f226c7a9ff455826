# Cross-compiles the self-extractor stub for 32-bit Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TEV_MINGW_PREFIX i686-w64-mingw32)

set(CMAKE_C_COMPILER ${TEV_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TEV_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${TEV_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${TEV_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${TEV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every add_test of a Windows binary runs under Wine unchanged.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

# Archives of link-time-optimised objects need the plugin-aware tools.
set(CMAKE_AR ${TEV_MINGW_PREFIX}-gcc-ar)
set(CMAKE_RANLIB ${TEV_MINGW_PREFIX}-gcc-ranlib)

# The self-extractor stub: a PE32 GUI program with no C or C++ runtime.
enable_language(RC)

set(TEV_STUB_FLAGS
  -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-threadsafe-statics -fno-stack-protector -fno-ident
  # Keep GCC from turning our own memcpy/memset loops back into calls to themselves.
  -fno-tree-loop-distribute-patterns
  # The loader enters with a 4-byte aligned stack; realign where 16 bytes are
  # needed, and keep no more than 4 bytes between calls.
  -mincoming-stack-boundary=2 -mpreferred-stack-boundary=2
  -fomit-frame-pointer
  -Wall -Wextra)
# The core objects are optimised as one program at link time: across files,
# with whatever the stub does not reach dropped (so no per-function or
# per-variable sections: on this target those put zero-filled variables in
# the image's initialised data). One partition: no parallel code generation,
# the smallest result. The objects also carry ordinary code, which the
# Windows tests link (the linker cannot mix their inline functions with the
# tests' own when it optimises at link time).
set(TEV_STUB_LTO -flto -flto-partition=one)
if(TEV_WERROR)
  list(APPEND TEV_STUB_FLAGS -Werror)
endif()

# The stub's runtime pieces (memcpy, operator new...) are kept apart from the
# core objects, which the Windows tests link with the C runtime instead, and
# stay out of link-time optimisation: calls to memcpy and memset that code
# generation adds late must still find them.
set(TEV_STUB_CORE_SOURCES ${TEV_CORE_SOURCES})
list(FILTER TEV_STUB_CORE_SOURCES EXCLUDE REGEX "/crt_win32\\.cpp$")
add_library(tevsfx_objects OBJECT ${TEV_STUB_CORE_SOURCES})
target_include_directories(tevsfx_objects PUBLIC ${TEV_SRC})
target_compile_options(tevsfx_objects PRIVATE ${TEV_STUB_FLAGS} ${TEV_STUB_LTO} -ffat-lto-objects)
add_library(tevsfx_runtime OBJECT ${TEV_SRC}/base/sys/crt_win32.cpp)
target_include_directories(tevsfx_runtime PRIVATE ${TEV_SRC})
target_compile_options(tevsfx_runtime PRIVATE ${TEV_STUB_FLAGS})
# The start-up code that unpacks the stub's own sections: kept in a section of
# its own, away from link-time optimisation and from anything it unpacks (no
# jump tables, which would lie in the packed read-only data).
add_library(tevsfx_boot OBJECT ${TEV_SRC}/boot/boot_codec.cpp ${TEV_SRC}/boot/boot_win32.cpp)
target_include_directories(tevsfx_boot PRIVATE ${TEV_SRC})
target_compile_definitions(tevsfx_boot PRIVATE TEV_BOOT_SECTION)
target_compile_options(tevsfx_boot PRIVATE ${TEV_STUB_FLAGS} -fno-jump-tables)
set(TEV_STUB_OBJECTS $<TARGET_OBJECTS:tevsfx_objects> $<TARGET_OBJECTS:tevsfx_runtime>
  $<TARGET_OBJECTS:tevsfx_boot>)

# No libgcc: the stub's code needs none of its 64-bit division helpers
# (base/divide.h) and has its own stack probe (crt_win32.cpp).
set(TEV_STUB_LINK_OPTIONS
  ${TEV_STUB_FLAGS} ${TEV_STUB_LTO} -nostdlib -static -mwindows
  -Wl,-e,_BootEntry -s
  -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-seh)
set(TEV_STUB_LIBRARIES
  kernel32 user32 gdi32 comctl32 comdlg32 shell32 advapi32 ole32 oleaut32 uuid)

set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/res/tevsfx.rc PROPERTIES COMPILE_DEFINITIONS
  "TEV_VERSION_MAJOR=${PROJECT_VERSION_MAJOR};TEV_VERSION_MINOR=${PROJECT_VERSION_MINOR};TEV_VERSION_PATCH=${PROJECT_VERSION_PATCH}")
add_executable(tevsfx WIN32 ${TEV_STUB_OBJECTS} ${CMAKE_CURRENT_SOURCE_DIR}/res/tevsfx.rc)
target_link_options(tevsfx PRIVATE ${TEV_STUB_LINK_OPTIONS} -Wl,--gc-sections)
target_link_libraries(tevsfx PRIVATE ${TEV_STUB_LIBRARIES})
# The image as linked, kept for analysis; tevsfx.exe is made from it by the
# packer (tools/stubpack), built here with the host's compiler.
set_target_properties(tevsfx PROPERTIES OUTPUT_NAME tevsfx-unpacked SUFFIX .exe)
find_program(TEV_HOST_CXX NAMES c++ g++ REQUIRED)
set(TEV_STUBPACK_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/tools/stubpack/main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tools/stubpack/stub_packer.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tools/stubpack/boot_encoder.cpp
  ${TEV_SRC}/boot/boot_codec.cpp
  ${TEV_SRC}/pack/pe_layout.cpp)
set(TEV_STUBPACK ${CMAKE_BINARY_DIR}/tev-stubpack)
# A flag list, not a generator expression: an empty one would reach the
# compiler as an empty argument.
set(TEV_STUBPACK_FLAGS -std=c++17 -O2 -Wall -Wextra)
if(TEV_WERROR)
  list(APPEND TEV_STUBPACK_FLAGS -Werror)
endif()
add_custom_command(OUTPUT ${TEV_STUBPACK}
  COMMAND ${TEV_HOST_CXX} ${TEV_STUBPACK_FLAGS} -I${TEV_SRC} ${TEV_STUBPACK_SOURCES} -o ${TEV_STUBPACK}
  DEPENDS ${TEV_STUBPACK_SOURCES}
    ${CMAKE_CURRENT_SOURCE_DIR}/tools/stubpack/stub_packer.h ${CMAKE_CURRENT_SOURCE_DIR}/tools/stubpack/boot_encoder.h
    ${TEV_SRC}/boot/boot_codec.h ${TEV_SRC}/pack/pe_layout.h ${TEV_SRC}/pack/byte_vector.h
  VERBATIM)
add_custom_target(tev_stubpack DEPENDS ${TEV_STUBPACK})
add_dependencies(tevsfx tev_stubpack)
# Packing is a post-link step: a changed packer relinks, so it runs again.
set_target_properties(tevsfx PROPERTIES LINK_DEPENDS ${TEV_STUBPACK})
set(TEV_STUB_IMAGE ${CMAKE_BINARY_DIR}/tevsfx.exe)

# The same objects linked whole: --gc-sections would hide an unresolved
# symbol in code the stub does not reach yet.
add_executable(tevsfx_link_check WIN32 ${TEV_STUB_OBJECTS})
target_link_options(tevsfx_link_check PRIVATE ${TEV_STUB_LINK_OPTIONS})
target_link_libraries(tevsfx_link_check PRIVATE ${TEV_STUB_LIBRARIES})

# The stub's size may only grow by raising this on purpose: the build and the
# image check fail above it.
set(TEV_STUB_SIZE_BUDGET 76288)
set(TEV_STUB_CHECK bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check-stub.sh ${TEV_STUB_IMAGE}
  ${CMAKE_OBJDUMP} ${TEV_STUB_SIZE_BUDGET} $<TARGET_FILE:tevsfx>)
add_custom_command(TARGET tevsfx POST_BUILD
  COMMAND ${TEV_STUBPACK} $<TARGET_FILE:tevsfx> ${TEV_STUB_IMAGE}
  COMMAND ${TEV_STUB_CHECK}
  BYPRODUCTS ${TEV_STUB_IMAGE}
  VERBATIM)

enable_testing()
add_test(NAME stub_image_check COMMAND ${TEV_STUB_CHECK})

# The Windows backends under test: a console program with the normal MinGW
# runtime, run under Wine through the cross-compiling emulator. It links the
# stub's own core objects from a library, so the tests' report binding takes
# the place of the stub's.
set(TEV_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows tests")
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
add_subdirectory(${TEV_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Our customisation header stands in for GoogleTest's where the toolchain's
# Win32 thread model lacks what the framework needs.
target_include_directories(gtest BEFORE PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/win/gtest_port)

add_library(tevcore_win STATIC $<TARGET_OBJECTS:tevsfx_objects>)
target_include_directories(tevcore_win PUBLIC ${TEV_SRC})
target_link_libraries(tevcore_win PUBLIC ${TEV_STUB_LIBRARIES})

set(TEV_WIN_TEST_WARNINGS -Wall -Wextra $<$<BOOL:${TEV_WERROR}>:-Werror>)

# The archive builder's compressor, for the LZ round trips (the translation
# builder converts code pages with the host's iconv, and the packing pool needs
# threads this toolchain's Win32 thread model lacks: both stay out).
file(GLOB TEV_WIN_PACK_SOURCES CONFIGURE_DEPENDS ${TEV_SRC}/pack/*.cpp)
list(FILTER TEV_WIN_PACK_SOURCES EXCLUDE REGEX "/(translation|packing_pool)\\.cpp$")
add_library(tevpack_win STATIC ${TEV_WIN_PACK_SOURCES})
target_compile_options(tevpack_win PRIVATE ${TEV_WIN_TEST_WARNINGS})
target_link_libraries(tevpack_win PUBLIC tevcore_win)

# The LZ decoder's host tests run here too: on the stub's objects the bit
# cursor's word is 32 bits wide, and refills where the host's is not.
set(TEV_WIN_SHARED_TESTS bit_reader huff_decode_table lz_decoder lz_round_trip lz_extraction)
list(TRANSFORM TEV_WIN_SHARED_TESTS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/unpack/)
list(TRANSFORM TEV_WIN_SHARED_TESTS APPEND _test.cpp)

file(GLOB TEV_WIN_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/win/*.cpp)
add_executable(tev_win_tests ${TEV_WIN_TESTS} ${TEV_WIN_SHARED_TESTS}
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/support/fake_report.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/res/tevsfx.rc)
target_include_directories(tev_win_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit)
target_compile_options(tev_win_tests PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TEV_WIN_TEST_WARNINGS}>)
target_compile_definitions(tev_win_tests PRIVATE
  TEV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
  TEV_TEST_PROGRAM="$<TARGET_FILE:tev_win_tests>")
target_link_libraries(tev_win_tests PRIVATE tevpack_win tevcore_win gtest gtest_main)
target_link_options(tev_win_tests PRIVATE -fno-lto -static -static-libgcc -static-libstdc++)
add_test(NAME win_unit COMMAND tev_win_tests --gtest_brief=1)
# A zone away from UTC, so that local and UTC times differ.
set_tests_properties(win_unit PROPERTIES TIMEOUT 600 RESOURCE_LOCK wine
  ENVIRONMENT "TZ=CET-1CEST,M3.5.0,M10.5.0/3")

# The end-to-end tests' probe: a program that self-extractors start, which
# records how it was started (tests/e2e/probe).
add_executable(tev_probe WIN32 ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/probe/probe.cpp)
target_compile_options(tev_probe PRIVATE ${TEV_WIN_TEST_WARNINGS})
target_link_libraries(tev_probe PRIVATE ole32 uuid shell32)
target_link_options(tev_probe PRIVATE -static -static-libgcc -static-libstdc++)

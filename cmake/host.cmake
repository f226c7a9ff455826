# Host build: the core library, the archive builder, the tev tool, tests,
# fuzz targets and benchmarks.
set(TEV_WARNINGS -Wall -Wextra)
if(TEV_WERROR)
  list(APPEND TEV_WARNINGS -Werror)
endif()
add_compile_options(${TEV_WARNINGS})
if(TEV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TEV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_compile_definitions(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION=1)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(Threads REQUIRED)
add_library(tevcore STATIC ${TEV_CORE_SOURCES})
target_include_directories(tevcore PUBLIC ${TEV_SRC})
target_link_libraries(tevcore PUBLIC Threads::Threads)

file(GLOB TEV_PACK_SOURCES CONFIGURE_DEPENDS ${TEV_SRC}/pack/*.cpp)
if(TEV_PACK_SOURCES)
  add_library(tevpack STATIC ${TEV_PACK_SOURCES})
  target_link_libraries(tevpack PUBLIC tevcore)
else()
  add_library(tevpack INTERFACE)
  target_link_libraries(tevpack INTERFACE tevcore)
endif()

# The stub's packer, for its tests (the MinGW build compiles its own copy with
# the host's compiler, as its post-link step).
add_library(tevstubpack STATIC tools/stubpack/boot_encoder.cpp tools/stubpack/stub_packer.cpp
  ${TEV_SRC}/boot/boot_codec.cpp)
target_include_directories(tevstubpack PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools/stubpack)
target_link_libraries(tevstubpack PUBLIC tevpack)

# The terminal front end is a library so the end-to-end driver of the tool
# and the tool itself share it.
file(GLOB TEV_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/tev/*.cpp)
add_executable(tev ${TEV_TOOL_SOURCES})
target_link_libraries(tev PRIVATE tevpack tevcore)
target_compile_definitions(tev PRIVATE TEV_VERSION="${PROJECT_VERSION}")

# The stub comes from the MinGW build. Copied beside tev, it is the one a
# build tree's tev sfx uses; installed, it lies in share/tevsfx/, where an
# installed tev looks for it.
set(TEV_STUB "" CACHE FILEPATH "tevsfx.exe from the MinGW build: used by this tree's tev, installed, end-to-end tests")
if(TEV_STUB)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tevsfx.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${TEV_STUB} ${CMAKE_CURRENT_BINARY_DIR}/tevsfx.exe
    DEPENDS ${TEV_STUB}
    VERBATIM)
  add_custom_target(tev_stub_copy DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/tevsfx.exe)
  add_dependencies(tev tev_stub_copy)
  install(FILES ${TEV_STUB} DESTINATION share/tevsfx RENAME tevsfx.exe)
else()
  message(STATUS "TEV_STUB is not set: tev sfx will need --stub, and the stub is not installed")
endif()

# The manual page, from our own roff source, compressed as Debian ships them.
configure_file(docs/tev.1.in ${CMAKE_CURRENT_BINARY_DIR}/tev.1 @ONLY)
set(TEV_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/tev.1.gz)
add_custom_command(OUTPUT ${TEV_MAN_PAGE}
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/tev.1 > ${TEV_MAN_PAGE}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/tev.1
  VERBATIM)
add_custom_target(tev_man_page ALL DEPENDS ${TEV_MAN_PAGE})

# The shipped translations lie beside the stub; a build tree's tev finds them
# beside itself (tev sfx --lang NAME).
add_custom_target(tev_translations ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/translations
    ${CMAKE_CURRENT_BINARY_DIR}/translations
  VERBATIM)
add_dependencies(tev tev_translations)
install(DIRECTORY translations/ DESTINATION share/tevsfx/translations FILES_MATCHING PATTERN "*.txt")

install(TARGETS tev RUNTIME DESTINATION bin)
install(FILES ${TEV_MAN_PAGE} DESTINATION share/man/man1)

set(CPACK_PACKAGE_NAME tevsfx)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tevsfx developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-extracting installers for Windows, made on Linux")
set(CPACK_PACKAGE_DESCRIPTION "tev makes archives in the Tev format and self-extracting installers for
Windows from them: tevsfx.exe, the 32-bit Windows stub installed with it,
runs the installer's script. tev also lists, tests and extracts such
archives.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)

enable_testing()
add_subdirectory(tests)

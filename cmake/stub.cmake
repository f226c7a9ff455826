# The self-extractor stub: a PE32 GUI program with no C or C++ runtime.
enable_language(RC)

set(TEV_STUB_FLAGS
  -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-threadsafe-statics -fno-stack-protector -fno-ident
  -ffunction-sections -fdata-sections
  # Keep GCC from turning our own memcpy/memset loops back into calls to themselves.
  -fno-tree-loop-distribute-patterns
  # The loader enters with a 4-byte aligned stack; realign where 16 bytes are needed.
  -mincoming-stack-boundary=2
  -Wall -Wextra)
if(TEV_WERROR)
  list(APPEND TEV_STUB_FLAGS -Werror)
endif()

add_library(tevsfx_objects OBJECT ${TEV_CORE_SOURCES})
target_include_directories(tevsfx_objects PUBLIC ${TEV_SRC})
target_compile_options(tevsfx_objects PRIVATE ${TEV_STUB_FLAGS})

set(TEV_STUB_LINK_OPTIONS
  -nostdlib -static -mwindows
  -Wl,-e,_WinMainNoCrt -s
  -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-seh)
set(TEV_STUB_LIBRARIES
  kernel32 user32 gdi32 comctl32 comdlg32 shell32 advapi32 ole32 oleaut32 uuid gcc)

add_executable(tevsfx WIN32 $<TARGET_OBJECTS:tevsfx_objects> ${CMAKE_CURRENT_SOURCE_DIR}/res/tevsfx.rc)
target_link_options(tevsfx PRIVATE ${TEV_STUB_LINK_OPTIONS} -Wl,--gc-sections)
target_link_libraries(tevsfx PRIVATE ${TEV_STUB_LIBRARIES})
set_target_properties(tevsfx PROPERTIES OUTPUT_NAME tevsfx SUFFIX .exe)

# The same objects linked whole: --gc-sections would hide an unresolved
# symbol in code the stub does not reach yet.
add_executable(tevsfx_link_check WIN32 $<TARGET_OBJECTS:tevsfx_objects>)
target_link_options(tevsfx_link_check PRIVATE ${TEV_STUB_LINK_OPTIONS})
target_link_libraries(tevsfx_link_check PRIVATE ${TEV_STUB_LIBRARIES})

add_custom_command(TARGET tevsfx POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E echo "tevsfx.exe size:"
  COMMAND stat -c "%s bytes" $<TARGET_FILE:tevsfx>
  VERBATIM)

enable_testing()
add_test(NAME stub_image_check
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check-stub.sh $<TARGET_FILE:tevsfx> ${CMAKE_OBJDUMP})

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

add_library(tevcore STATIC ${TEV_CORE_SOURCES})
target_include_directories(tevcore PUBLIC ${TEV_SRC})

file(GLOB TEV_PACK_SOURCES CONFIGURE_DEPENDS ${TEV_SRC}/pack/*.cpp)
if(TEV_PACK_SOURCES)
  add_library(tevpack STATIC ${TEV_PACK_SOURCES})
  target_link_libraries(tevpack PUBLIC tevcore)
else()
  add_library(tevpack INTERFACE)
  target_link_libraries(tevpack INTERFACE tevcore)
endif()

# The terminal front end is a library so the end-to-end driver of the tool
# and the tool itself share it.
file(GLOB TEV_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tools/tev/*.cpp)
add_executable(tev ${TEV_TOOL_SOURCES})
target_link_libraries(tev PRIVATE tevpack tevcore)
target_compile_definitions(tev PRIVATE TEV_VERSION="${PROJECT_VERSION}")

enable_testing()
add_subdirectory(tests)

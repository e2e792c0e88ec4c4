# With clang, builds a twin of a library with coverage instrumentation for
# libFuzzer, from the same sources, linked to the twins of its links.
#   tolvark_fuzzing_twin(target [twinned links...]
#                        [SOURCES sources...] [LIBRARIES links...])
# SOURCES builds the twin of a large library from the sources that fuzz
# targets try alone; LIBRARIES are links that have no twin (the system's
# libraries), taken as they are.
function(tolvark_fuzzing_twin target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 twin "" "" "SOURCES;LIBRARIES")
  set(sources ${twin_SOURCES})
  if(NOT sources)
    get_target_property(sources ${target} SOURCES)
  endif()
  add_library(${target}_fuzzing STATIC ${sources})
  target_include_directories(${target}_fuzzing PUBLIC $<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>)
  target_compile_options(${target}_fuzzing PRIVATE -fsanitize=fuzzer-no-link)
  foreach(link IN LISTS twin_UNPARSED_ARGUMENTS)
    target_link_libraries(${target}_fuzzing PUBLIC ${link}_fuzzing)
  endforeach()
  if(twin_LIBRARIES)
    target_link_libraries(${target}_fuzzing PUBLIC ${twin_LIBRARIES})
  endif()
endfunction()

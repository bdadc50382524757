# Compiler settings. The float flags hold for everything so our own arithmetic
# agrees between the targets; warnings are errors only for the project's own targets.
add_compile_options(-msse2 -mfpmath=sse -ffp-contract=off)
if(WIN32)
  # Windows calls back with a 4-byte-aligned stack.
  add_compile_options(-mstackrealign)
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(TARQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(TARQ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

set(TARQ_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports overlapping copies inside std::string at -O3 that cannot happen
  # (a known false positive of its -Wrestrict).
  list(APPEND TARQ_WARNINGS -Wno-restrict)
endif()

function(tarq_project_target target)
  target_compile_options(${target} PRIVATE ${TARQ_WARNINGS})
  target_compile_features(${target} PUBLIC cxx_std_20)
endfunction()

# A static library of every .cpp under the given folders (an interface library while
# none exists yet), so new files join the build without editing this file.
function(tarq_glob_library target)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE;LINK" ${ARGN})
  set(sources)
  foreach(dir ${ARG_DIRS})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  foreach(pattern ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    tarq_project_target(${target})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_LINK})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_LINK})
  endif()
endfunction()

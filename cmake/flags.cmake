# Compiler settings. The float flags hold for everything so our own arithmetic
# agrees between the targets; the warnings below apply to the project's own targets only.
add_compile_options(-msse2 -mfpmath=sse -ffp-contract=off)
# __FILE__ names sources relative to the project root: a clone in another folder then
# preprocesses to the same text, and the compile cache serves it.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
if(WIN32)
  # Windows calls back with a 4-byte-aligned stack.
  add_compile_options(-mstackrealign)
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# lld links in about half the CPU time of GNU ld; it counts most in the fuzz build's ~60
# programs, and in a warm run, whose compiles come from the cache but whose links do not.
if(NOT WIN32)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld TARQ_HAVE_LLD)
  if(TARQ_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

if(TARQ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
  # The sanitizers' records of every check make millions of relative relocations in a
  # position-independent program: each start would rewrite ~150 MB before the first test.
  add_link_options(-no-pie)
endif()

# GCC's ASan treats each static record of a UBSan check as a global with a red zone: ~750,000
# per test program, most of its writable data, registered at each start and scanned by
# LeakSanitizer at each exit. For the programs given to tarq_sanitized_program, the records and
# ASan's descriptors go to a segment LeakSanitizer does not scan and are not registered
# (cmake/sanitizer_records.cpp and .ld).
if(TARQ_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A section per record, so the linker script can gather them.
  add_compile_options(-fdata-sections)
endif()
function(tarq_sanitized_program target)
  if(TARQ_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(source ${PROJECT_SOURCE_DIR}/cmake/sanitizer_records.cpp)
    set(script ${PROJECT_SOURCE_DIR}/cmake/sanitizer_records.ld)
    target_sources(${target} PRIVATE ${source})
    # It runs before the sanitizers can check anything and must not call their checked copies.
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all;-O2"
      SKIP_UNITY_BUILD_INCLUSION ON)
    # Only GNU ld makes a section of writable input read-only (the script's READONLY).
    target_link_options(${target} PRIVATE -fuse-ld=bfd -Wl,--wrap=__asan_register_globals
      -Wl,--wrap=__asan_unregister_globals -Wl,-T,${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
endfunction()

if(TARQ_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings are errors in the presets (and so in CI); a build with other flags or another
# compiler version is not stopped by a warning that compiler adds.
option(TARQ_WERROR "Warnings of the project's own targets are errors" OFF)
set(TARQ_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(TARQ_WERROR)
  list(APPEND TARQ_WARNINGS -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports overlapping copies inside std::string at -O3 that cannot happen
  # (a known false positive of its -Wrestrict).
  list(APPEND TARQ_WARNINGS -Wno-restrict)
endif()

# Unity builds join the sources of a target in batches: far fewer compiler runs, each
# parsing the standard headers once. File-local names must therefore be unique per target.
# Measured on the linux preset: 506 CPU s one by one, 188 in batches of 16, 157 in 32.
option(TARQ_UNITY "Unity builds of the project's targets" ON)
set(TARQ_UNITY_BATCH 32 CACHE STRING "Sources per unity batch")
# Precompiled headers (the test framework, the heaviest standard headers) do not pay on top
# of unity batches: with them the linux preset took 235 CPU s instead of 188. Off unless asked.
option(TARQ_PCH "Precompiled headers for the project's targets" OFF)

function(tarq_project_target target)
  target_compile_options(${target} PRIVATE ${TARQ_WARNINGS})
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(TARQ_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARQ_UNITY_BATCH})
  endif()
endfunction()

# On Windows, the sources that see <windows.h> (marked TARQ_WINDOWS_UNITY) go into batches of
# their own: beside the layer's other files the system's macros clash with its names, and one by
# one each would parse the system and Direct3D headers again. The other sources keep the batches
# they had. Called once all of the target's sources are in.
set(TARQ_WINDOWS_UNITY_BATCH 8 CACHE STRING "Sources per unity batch of the files that see <windows.h>")
function(tarq_unity_groups target)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(plain 0)
  set(windows 0)
  set(marked OFF)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$")
      continue()
    endif()
    get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(options ${source} COMPILE_OPTIONS)
    get_source_file_property(windows_side ${source} TARQ_WINDOWS_UNITY)
    if(skip OR options)
      continue()
    endif()
    if(windows_side)
      math(EXPR group "${windows} / ${TARQ_WINDOWS_UNITY_BATCH}")
      set(group windows_${group})
      math(EXPR windows "${windows} + 1")
      set(marked ON)
    else()
      if(TARQ_UNITY_BATCH GREATER 0)
        math(EXPR group "${plain} / ${TARQ_UNITY_BATCH}")
      else()
        set(group 0)
      endif()
      set(group batch_${group})
      math(EXPR plain "${plain} + 1")
    endif()
    # Only read in GROUP mode, set below once a marked source is seen.
    set_source_files_properties(${source} PROPERTIES UNITY_GROUP ${target}_${group})
  endforeach()
  if(marked)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  endif()
endfunction()

# The standard headers that most of the tree includes; one precompiled header per target.
set(TARQ_PCH_HEADERS <algorithm> <atomic> <cstdint> <cstring> <functional> <map> <memory>
  <mutex> <string> <string_view> <thread> <unordered_map> <vector>)
# A target of one or two sources would spend more on the header than it saves.
function(tarq_precompile target)
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  if(TARQ_PCH AND count GREATER 2)
    target_precompile_headers(${target} PRIVATE ${TARQ_PCH_HEADERS} ${ARGN})
  endif()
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
    tarq_precompile(${target})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_LINK})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_LINK})
  endif()
endfunction()

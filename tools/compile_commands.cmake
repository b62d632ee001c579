# Writes ROOT/compile_commands.json, where clangd and clang-tidy look for it, from the builds that
# exist under ROOT/build: each file of the repository once, as the first of the native, win32 and
# sanitize builds compiles it. So the portable core and its unit tests come with the native build's
# flags, src/ui, src/host, the stand-in and the end-to-end tests with the win32 build's (only it
# compiles them) and the fuzz targets with the sanitize build's.
#   cmake -DROOT=... -P tools/compile_commands.cmake
#
# clangd and clang-tidy parse with clang, which knows where the MinGW compiler keeps the C and C++
# headers only when it asks that compiler (clangd's --query-driver; clang-tidy cannot). So each
# win32 entry carries the compiler's own search list as -isystem flags, less GCC's built-in
# headers (include and include-fixed: the intrinsics, which would redefine clang's builtins, such
# as _mm_getcsr), for which clang has its own.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "compile_commands.cmake needs -DROOT=...")
endif()

# The -isystem flags for the C++ compiler `compiler`, joined with blanks.
function(search_list_flags compiler out)
  execute_process(COMMAND ${compiler} -E -x c++ -v - INPUT_FILE /dev/null OUTPUT_QUIET
    ERROR_VARIABLE said RESULT_VARIABLE failed)
  execute_process(COMMAND ${compiler} -print-file-name=include OUTPUT_VARIABLE own
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${compiler} -print-file-name=include-fixed OUTPUT_VARIABLE fixed
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(flags "")
  if(NOT failed)
    cmake_path(NORMAL_PATH own)
    cmake_path(NORMAL_PATH fixed)
    string(REGEX MATCH "#include <\\.\\.\\.> search starts here:\n(.*)End of search list" list
      "${said}")
    string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
    foreach(line ${lines})
      string(STRIP "${line}" dir)
      if(dir STREQUAL "")
        continue()
      endif()
      cmake_path(NORMAL_PATH dir)
      string(REGEX REPLACE "/$" "" dir "${dir}")
      if(NOT dir STREQUAL own AND NOT dir STREQUAL fixed)
        string(APPEND flags " -isystem ${dir}")
      endif()
    endforeach()
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

# The entries are built up as text, not as a CMake list, which a bracket in a flag would confuse.
set(joined "")
set(seen "")
foreach(build native win32 sanitize)
  set(file ${ROOT}/build/${build}/compile_commands.json)
  if(NOT EXISTS ${file})
    continue()
  endif()
  file(READ ${file} commands)
  string(JSON count LENGTH "${commands}")
  if(count EQUAL 0)
    continue()
  endif()
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON source GET "${commands}" ${index} file)
    # GoogleTest's own sources and anything else from outside the repository are not ours to edit.
    cmake_path(IS_PREFIX ROOT "${source}" NORMALIZE inside)
    if(NOT inside OR source IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${source}")
    string(JSON entry GET "${commands}" ${index})
    if(build STREQUAL "win32")
      string(JSON command GET "${entry}" command)
      string(REGEX MATCH "^[^ ]+" compiler "${command}")
      if(NOT DEFINED flags_of_${compiler})
        search_list_flags(${compiler} flags_of_${compiler})
      endif()
      string(REPLACE "\"${compiler} " "\"${compiler}${flags_of_${compiler}} " entry "${entry}")
    endif()
    if(NOT joined STREQUAL "")
      string(APPEND joined ",\n")
    endif()
    string(APPEND joined "${entry}")
  endforeach()
endforeach()

# Written beside and then moved, so that an editor never reads half a file.
file(WRITE ${ROOT}/compile_commands.json.part "[\n${joined}\n]\n")
file(RENAME ${ROOT}/compile_commands.json.part ${ROOT}/compile_commands.json)

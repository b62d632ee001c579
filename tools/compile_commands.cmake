# Writes ROOT/compile_commands.json, where clangd and clang-tidy look for it, from the builds that
# exist under ROOT/build: each file of the repository once, as the first of the native, win32 and
# sanitize builds compiles it. So the portable core and its unit tests come with the native build's
# flags, src/ui, src/host, the stand-in and the end-to-end tests with the win32 build's (only it
# compiles them) and the fuzz targets with the sanitize build's.
#   cmake -DROOT=... -P tools/compile_commands.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ROOT)
  message(FATAL_ERROR "compile_commands.cmake needs -DROOT=...")
endif()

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
    if(NOT joined STREQUAL "")
      string(APPEND joined ",\n")
    endif()
    string(APPEND joined "${entry}")
  endforeach()
endforeach()

# Written beside and then moved, so that an editor never reads half a file.
file(WRITE ${ROOT}/compile_commands.json.part "[\n${joined}\n]\n")
file(RENAME ${ROOT}/compile_commands.json.part ${ROOT}/compile_commands.json)

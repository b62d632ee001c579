# No object of the module registers a destructor to run at exit (atexit, which the compiler calls
# for a global or a function's static with a destructor): when the process ends with the module
# loaded, nothing of the module's is torn down. Its records live in Resident storage instead
# (src/common/resident.h). Read with nm on the module's own objects and on the core's library.
cmake_minimum_required(VERSION 3.25)
foreach(variable NM OBJECTS CORE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "exit_destructors.cmake needs -D${variable}=...")
  endif()
endforeach()

string(REPLACE "|" ";" objects "${OBJECTS}")
set(failures "")
foreach(file IN LISTS objects CORE)
  execute_process(COMMAND ${NM} -A -u ${file} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${file} failed")
  endif()
  string(REGEX MATCHALL "[^\n]*[ \t]U _*(atexit|_cxa_atexit|_onexit|onexit)\n" found "${undefined}")
  foreach(line IN LISTS found)
    string(STRIP "${line}" line)
    string(APPEND failures "  ${line}\n")
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "destructors registered to run at exit (give the record Resident storage):\n${failures}")
endif()
list(LENGTH objects count)
message(STATUS "no destructor at exit in ${count} objects and ${CORE}")

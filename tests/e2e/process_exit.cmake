# The stand-in proxy plays process_exit.session, whose last step ends the process with the module
# loaded: the process must get there and end with status 0, no crash while it ends.
cmake_minimum_required(VERSION 3.25)
foreach(variable EMULATOR HOST MODULE SESSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "process_exit.cmake needs -D${variable}=...")
  endif()
endforeach()
execute_process(
  COMMAND ${EMULATOR} ${HOST} --module ${MODULE} ${SESSION}
  OUTPUT_VARIABLE transcript ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT transcript MATCHES "the process ends with the module loaded\n")
  message(FATAL_ERROR "the session did not reach its end:\n${transcript}\n${errors}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the process ended with status ${status}:\n${transcript}\n${errors}")
endif()
message(STATUS "the process ended cleanly with the module loaded")

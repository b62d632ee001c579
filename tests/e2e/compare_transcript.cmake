# Plays SESSION through HOST with MODULE and compares the transcript with GOLDEN byte for byte.
# The actual transcript is kept in ACTUAL for a look or a copy.
cmake_minimum_required(VERSION 3.25)
foreach(variable EMULATOR HOST MODULE SESSION GOLDEN ACTUAL)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "compare_transcript.cmake needs -D${variable}=...")
  endif()
endforeach()

execute_process(
  COMMAND ${EMULATOR} ${HOST} --module ${MODULE} ${SESSION}
  OUTPUT_VARIABLE actual
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
file(WRITE ${ACTUAL} "${actual}")

# Only a session that played to the end with every expectation held is a golden copy (without a
# display, say, Wine starts nothing and the transcript is empty).
if(status EQUAL 0 AND DEFINED ENV{DOZLET_UPDATE_GOLDEN}
    AND NOT "$ENV{DOZLET_UPDATE_GOLDEN}" STREQUAL "0")
  file(WRITE ${GOLDEN} "${actual}")
  message(STATUS "rewrote ${GOLDEN}")
endif()

if(NOT status EQUAL 0)
  message(FATAL_ERROR "the session failed (exit status ${status}):\n${errors}\n${actual}")
endif()
file(READ ${GOLDEN} golden)
if(NOT actual STREQUAL golden)
  execute_process(COMMAND diff -u ${GOLDEN} ${ACTUAL} OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "the transcript differs from ${GOLDEN}:\n${difference}")
endif()

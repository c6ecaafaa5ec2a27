# The manual renders without a warning, and at 80 columns (as man shows it
# on an 80-column terminal) no line runs past the edge and the table of the
# name rule stays in one piece.
#   cmake -DMANUAL=docs/velmor.1 -P manual_test.cmake
cmake_minimum_required(VERSION 3.25)
find_program(GROFF groff NO_CACHE)
if(NOT GROFF)
  message(STATUS "SKIPPED: groff is not installed")
  return()
endif()
execute_process(COMMAND ${GROFF} -ww -z -man "${MANUAL}"
                OUTPUT_VARIABLE out ERROR_VARIABLE warnings)
if(warnings OR out)
  message(FATAL_ERROR "groff warns:\n${warnings}${out}")
endif()
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou -rLL=80n -rcR=1 "${MANUAL}"
                OUTPUT_VARIABLE page COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE ";" "\\;" page "${page}")
string(REPLACE "\n" ";" lines "${page}")
set(previous "")
foreach(line IN LISTS lines)
  string(LENGTH "${line}" width)
  if(width GREATER 80)
    message(FATAL_ERROR "a line of ${width} columns:\n${line}")
  endif()
  if(line MATCHES "^ +1000 to 9999 " AND NOT previous MATCHES "^ +100 to 999 ")
    message(FATAL_ERROR "the table of the name rule splits:\n${page}")
  endif()
  set(previous "${line}")
endforeach()

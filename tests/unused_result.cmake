# cmake -DCC=COMPILER -DINCLUDE=libsystemid -DDROPPING=unused_result.c
#       -DUSING=licence_driver.c -P unused_result.cmake
# A C file that ignores the result of each licence-deciding function must
# draw a warning naming each from `CC -Wall`; a program that uses every
# result (the licence driver) must draw none.
foreach(variable CC INCLUDE DROPPING USING)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "usage: cmake -DCC=... -DINCLUDE=... -DDROPPING=... -DUSING=... -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
endforeach()
set(functions systemid_licence_check systemid_licence_open systemid_licence_load
    systemid_licence_outcome systemid_find systemid_reading_find)
execute_process(COMMAND ${CC} -std=c99 -Wall -c -o unused_result.o -I${INCLUDE} ${DROPPING}
  RESULT_VARIABLE status ERROR_VARIABLE warnings OUTPUT_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DROPPING} does not compile:\n${warnings}")
endif()
set(missing)
foreach(function IN LISTS functions)
  if(NOT warnings MATCHES "${function}[^\n]*warn_unused_result")
    list(APPEND missing ${function})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "no warning for an ignored result of: ${missing}\n${warnings}")
endif()
execute_process(COMMAND ${CC} -std=c99 -Wall -Wextra -c -o using_results.o -I${INCLUDE} ${USING}
  RESULT_VARIABLE status ERROR_VARIABLE warnings OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR warnings MATCHES "warn_unused_result")
  message(FATAL_ERROR "${USING} draws warnings:\n${warnings}")
endif()
list(JOIN functions ", " named)
message("each ignored result is named: ${named}")

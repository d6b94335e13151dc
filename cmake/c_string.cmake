# sysid_c_string(OUT VALUE WHAT): VALUE written as the inside of a C string
# literal (backslash and double quote escaped). A control character cannot
# be written so; WHAT names the setting in the error that refuses it.
function(sysid_c_string out value what)
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29
               30 31 127 control)
  if(value MATCHES "[${control}]")
    message(FATAL_ERROR "${what} holds a control character (a tab, a line break or the like); "
                        "it is shown as text and may hold printable characters only")
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

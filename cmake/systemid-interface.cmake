# The library's exported functions, read from the one place they are
# written: the SYSTEMID_API declarations of libsystemid/systemid.h.
#
#   cmake -DHEADER=systemid.h [-DMAP=systemid.map] [-DDEF=systemid.def] -P systemid-interface.cmake
#
# With MAP: fails, naming the difference, when the functions the version
# script exports are not exactly the header's (the map keeps its version
# nodes by hand: they are the interface's history). With DEF: writes the
# Windows module-definition file that systemid.dll and systemid.lib are made
# from. With neither: prints the functions, one a line (for the package
# checks).

# sysid_header_functions(HEADER OUT): the names the header declares
# SYSTEMID_API, in the header's order.
function(sysid_header_functions header out)
  file(READ "${header}" text)
  # Comments out first, so that no word in them counts; then the
  # preprocessor lines (the definitions of SYSTEMID_API itself).
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" " " text "${text}")
  string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\n" text "${text}")
  string(REGEX MATCHALL "SYSTEMID_API[^;(]*[^A-Za-z0-9_;(][A-Za-z_][A-Za-z0-9_]*[ \t\n]*\\("
         declarations "${text}")
  set(names)
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE ".*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[ \t\n]*\\($" "\\1" name
           "${declaration}")
    list(APPEND names ${name})
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${header} declares no SYSTEMID_API function")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# sysid_map_functions(MAP OUT): the functions the version script names, once
# each (a function may be kept under two versions).
function(sysid_map_functions map out)
  file(READ "${map}" text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  # The end of a node names the node it follows ("} SYSTEMID_1;"): no symbol.
  string(REGEX REPLACE "}[^;{}]*;" "}" text "${text}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t]*;" entries "${text}")
  set(names)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "[ \t;]" "" name "${entry}")
    list(APPEND names ${name})
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# sysid_compare_functions(WHAT EXPECTED ACTUAL): fails naming what ACTUAL
# lacks and what it has besides.
function(sysid_compare_functions what expected actual)
  set(missing ${expected})
  set(extra ${actual})
  if(actual)
    list(REMOVE_ITEM missing ${actual})
  endif()
  if(expected)
    list(REMOVE_ITEM extra ${expected})
  endif()
  if(missing OR extra)
    list(JOIN missing ", " missing)
    list(JOIN extra ", " extra)
    message(FATAL_ERROR "${what} differs from the functions of systemid.h: "
      "missing [${missing}], not in the header [${extra}]")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT HEADER)
    message(FATAL_ERROR "usage: cmake -DHEADER=systemid.h [-DMAP=systemid.map] [-DDEF=systemid.def] -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  sysid_header_functions("${HEADER}" functions)
  if(MAP)
    sysid_map_functions("${MAP}" map_functions)
    sysid_compare_functions("${MAP}" "${functions}" "${map_functions}")
  endif()
  if(DEF)
    list(JOIN functions "\n  " exports)
    file(WRITE "${DEF}" "; Made from systemid.h by cmake/systemid-interface.cmake.\n"
                        "LIBRARY systemid.dll\nEXPORTS\n  ${exports}\n")
  endif()
  if(NOT MAP AND NOT DEF)
    list(JOIN functions "\n" lines)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${lines}")
  endif()
endif()

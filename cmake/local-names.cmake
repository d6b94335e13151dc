# cmake -DNM=... -DOBJCOPY=... -DOBJECT=FILE -P local-names.cmake
# Renames every local symbol of the one object of libsystemid.a (made with
# ld -r, only the public functions left global) to a name that says nothing
# (L1, L2, ...): a program linked with the library then carries no name of
# the library's insides. The relocations that need those symbols keep them;
# only their names go.
execute_process(COMMAND ${NM} --defined-only ${OBJECT}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not list ${OBJECT}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  # "ADDRESS TYPE NAME": lower-case types are local.
  if(line MATCHES "^[0-9a-f]+ [a-z] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^\\.L")  # the assembler's own labels say nothing
      list(APPEND names "${name}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
set(map "")
set(index 0)
foreach(name IN LISTS names)
  math(EXPR index "${index} + 1")
  string(APPEND map "${name} L${index}\n")
endforeach()
set(map_file ${OBJECT}.local-names)
file(WRITE ${map_file} "${map}")
execute_process(COMMAND ${OBJCOPY} --redefine-syms=${map_file} ${OBJECT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJCOPY} could not rename the local symbols of ${OBJECT}")
endif()

# Renames, in the static library ARCHIVE, every global name that the library
# LIBRARY defines: NAME becomes sysid_NAME (after a leading underscore, and
# after the ".refptr." of MinGW-w64's pointers to data), in all of the
# archive's members alike, so that the archive's calls into LIBRARY stay
# bound to its own copy whatever else the program links: a program of the
# vendor's that links a mbed TLS of its own (another version, say) then
# meets no name of the library's copy.
#
#   cmake -DNM=... -DOBJCOPY=... -DLIBRARY=libmbedcrypto.a -DARCHIVE=libsystemid.a
#         -DMAP=names.map -P rename-archive-symbols.cmake
foreach(var IN ITEMS NM OBJCOPY LIBRARY ARCHIVE MAP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "rename-archive-symbols.cmake: ${var} is not given")
  endif()
endforeach()

execute_process(COMMAND ${NM} -g --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} could not list the names of ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
  # "ADDRESS TYPE NAME"; file headers ("member.obj:") have no type.
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
    string(REGEX REPLACE "^\\.refptr\\." "" name "${CMAKE_MATCH_1}")
    list(APPEND names ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} defines no global name")
endif()

set(map "")
foreach(name IN LISTS names)
  if(name MATCHES "^_(.+)$")
    set(renamed _sysid_${CMAKE_MATCH_1})
  else()
    set(renamed sysid_${name})
  endif()
  string(APPEND map "${name} ${renamed}\n.refptr.${name} .refptr.${renamed}\n")
endforeach()
file(WRITE ${MAP} "${map}")

execute_process(COMMAND ${OBJCOPY} --enable-deterministic-archives --redefine-syms=${MAP} ${ARCHIVE}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJCOPY} could not rename ${LIBRARY}'s names in ${ARCHIVE}")
endif()

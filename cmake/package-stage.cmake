# Run by CPack over the staged files of every package, before packing them:
# signs the Windows programs when signing is set up (see
# cmake/packaging.cmake), then gives every file and folder the time of
# SOURCE_DATE_EPOCH, when that is set, so that no package carries a build or
# checkout time (rpmbuild would only bring later times down to it).
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

if(CPACK_SYSID_SIGN_PKCS12)
  # -ts for each time-stamp authority: osslsigncode asks them in turn until
  # one answers, and fails when none does.
  set(timestamp "")
  foreach(url IN LISTS CPACK_SYSID_SIGN_TIMESTAMP_URL)
    list(APPEND timestamp -ts "${url}")
  endforeach()
  file(GLOB_RECURSE programs LIST_DIRECTORIES false "${stage}/*.exe" "${stage}/*.dll")
  foreach(program IN LISTS programs)
    get_filename_component(name "${program}" NAME)
    # -readpass: the password goes from its file to osslsigncode, never
    # through a command line or this log.
    execute_process(
      COMMAND "${CPACK_SYSID_SIGN_TOOL}" sign
              -pkcs12 "${CPACK_SYSID_SIGN_PKCS12}" -readpass "${CPACK_SYSID_SIGN_PASSWORD_FILE}"
              -h sha256 -n "Quorvane System Id" ${timestamp}
              -in "${program}" -out "${program}.signed"
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      file(REMOVE "${program}.signed")
      message(FATAL_ERROR "Signing ${name} failed:\n${output}")
    endif()
    file(RENAME "${program}.signed" "${program}")
    message(STATUS "Signed ${name}")
  endforeach()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${stage}/*")
  if(entries)
    execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${entries} "${stage}"
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Could not set the time of the staged files")
    endif()
  endif()
endif()

# Run by CPack over the staged files of the Windows .zip, before packing them:
# gives every file and folder the time of SOURCE_DATE_EPOCH, when that is
# set, so that the .zip carries no build time.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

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

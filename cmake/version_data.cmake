# Windows version data from the project version, for programs and libraries.
set(SYSID_VERSION_RC ${PROJECT_SOURCE_DIR}/resources/version.rc.in)

# sysid_version_data(TARGET FILE-NAME DESCRIPTION): the version data of a
# program, or of a library when TARGET is a shared library.
function(sysid_version_data target file_name description)
  if(NOT WIN32)
    return()
  endif()
  set(SYSID_FILE_NAME ${file_name})
  set(SYSID_FILE_DESCRIPTION ${description})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(SYSID_FILE_TYPE VFT_DLL)
  else()
    set(SYSID_FILE_TYPE VFT_APP)
  endif()
  configure_file(${SYSID_VERSION_RC} ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
endfunction()

# The window's resources (icon, logo and manifest), for the programs that
# open it. The manifest names the project version and the architecture.
if(WIN32)
  set(SYSID_MANIFEST_DIR ${PROJECT_BINARY_DIR}/generated/resources)
  configure_file(${PROJECT_SOURCE_DIR}/resources/getlicense.manifest.in
                 ${SYSID_MANIFEST_DIR}/getlicense.manifest @ONLY)
endif()

# sysid_window_resources(TARGET): getlicense.rc built into TARGET.
function(sysid_window_resources target)
  set(rc ${PROJECT_SOURCE_DIR}/resources/getlicense.rc)
  target_sources(${target} PRIVATE ${rc})
  # windres looks for the files the .rc names in its include folders too.
  target_include_directories(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:${SYSID_MANIFEST_DIR}>)
  set_property(SOURCE ${rc} PROPERTY OBJECT_DEPENDS ${SYSID_MANIFEST_DIR}/getlicense.manifest)
endfunction()

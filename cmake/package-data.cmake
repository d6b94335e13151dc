# What the package checks (tests/package) need to know about the packages
# this build makes, written into the build folder as packages.sh, a shell
# file they source: the version, the components and the name of each one's
# package, which have an .rpm, the library's file names, the .zips' names.
# The names are set in cmake/packages.cmake and cmake/packaging.cmake only;
# the file lists the packages must hold stay in the checks.
set(data "# Made by cmake/package-data.cmake: the packages of this build.\n")
string(APPEND data "version='${PROJECT_VERSION}'\n")
string(APPEND data "platform='${SYSID_PLATFORM}'\n")
list(JOIN SYSID_PACKAGES " " components)
string(APPEND data "components='${components}'\n")
foreach(component IN LISTS SYSID_PACKAGES)
  string(APPEND data "package_of_${component}='${SYSID_PACKAGE_NAME_${component}}'\n")
  string(APPEND data "rpm_package_of_${component}='${SYSID_PACKAGE_RPM_NAME_${component}}'\n")
endforeach()
if(SYSID_PLATFORM STREQUAL "linux")
  list(JOIN CPACK_SYSID_RPM_COMPONENTS " " rpm_components)
  string(APPEND data "rpm_components='${rpm_components}'\n")
  string(APPEND data "libdir='${CMAKE_INSTALL_LIBDIR}'\n")
  # The library's file and the name it is loaded by (libsystemid.so.1.0.0
  # and libsystemid.so.1), from the target's VERSION and SOVERSION (when
  # the library is built at all: the fuzz preset builds none).
  if(TARGET systemid_shared)
    string(APPEND data "library_file='$<TARGET_FILE_NAME:systemid_shared>'\n")
    string(APPEND data "library_soname='$<TARGET_SONAME_FILE_NAME:systemid_shared>'\n")
    string(APPEND data "library_link='$<TARGET_LINKER_FILE_NAME:systemid_shared>'\n")
  endif()
else()
  string(APPEND data "windows_arch='${SYSID_WINDOWS_ARCH}'\n")
  string(APPEND data "programs_zip='${CPACK_ARCHIVE_PROGRAMS_FILE_NAME}.zip'\n")
  string(APPEND data "sdk_zip='${SYSID_SDK_ZIP_NAME}.zip'\n")
  string(APPEND data "sdk_top='${SYSID_SDK_DIR}'\n")
endif()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packages.sh CONTENT "${data}")

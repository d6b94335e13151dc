# The packages this project makes, one CPack component each (how each is
# packed, per platform, is cmake/packaging.cmake's). Package names are set
# here and nowhere else: install() rules name the component, never the
# package.
#
# To add a package (say a runtime library and its -dev package): add a
# sysid_package() call below, give its files' install() rules
# COMPONENT <component>, and list the files in tests/package/checks.sh (files_of).
include(GNUInstallDirs)

# Directories made by the install step get these permissions whatever the
# umask of the one building, so that packages built by anyone are the same.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(SYSID_PACKAGES "")

# Red Hat installs shared libraries executable, Debian not.
if(SYSID_RPM_LIBRARY)
  set(CMAKE_INSTALL_SO_NO_EXE OFF)
endif()

# The Windows SDK .zip, and the folder all its files lie in: it unpacks into
# a folder of its own, named as the .zip is, not into the current one.
if(SYSID_PLATFORM STREQUAL "win")
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(SYSID_WINDOWS_ARCH x64)
  else()
    set(SYSID_WINDOWS_ARCH x86)
  endif()
  set(SYSID_SDK_ZIP_NAME quorvane-systemid-sdk-${PROJECT_VERSION}-windows-${SYSID_WINDOWS_ARCH})
  set(SYSID_SDK_DIR ${SYSID_SDK_ZIP_NAME})
endif()

# The change log every Linux package carries: compressed, without a time
# stamp, as Debian keeps a native package's change log.
if(SYSID_PLATFORM STREQUAL "linux")
  set(SYSID_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${SYSID_CHANGELOG_GZ}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${SYSID_CHANGELOG_GZ}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
  add_custom_target(package_changelog ALL DEPENDS ${SYSID_CHANGELOG_GZ})
endif()

# sysid_package(COMPONENT NAME package [RPM_NAME package] SECTION section
#               SUMMARY text DESCRIPTION text [DEPENDS component...])
# Declares the package of COMPONENT. RPM_NAME is its .rpm's name where Red
# Hat's naming differs from Debian's. DEPENDS names components whose
# packages this one needs in the same version (beyond the libraries
# dpkg-shlibdeps and rpmbuild find by themselves). On Linux it also installs
# the package's copyright file and change log into /usr/share/doc/<package>
# (the .rpm's name in a build of the library's .rpms, SYSID_RPM_LIBRARY).
function(sysid_package component)
  cmake_parse_arguments(ARG "" "NAME;RPM_NAME;SECTION;SUMMARY;DESCRIPTION" "DEPENDS" ${ARGN})
  foreach(required IN ITEMS NAME SECTION SUMMARY DESCRIPTION)
    if(NOT ARG_${required})
      message(FATAL_ERROR "sysid_package(${component}): ${required} is missing")
    endif()
  endforeach()
  if(NOT ARG_RPM_NAME)
    set(ARG_RPM_NAME ${ARG_NAME})
  endif()
  set(SYSID_PACKAGES ${SYSID_PACKAGES} ${component} PARENT_SCOPE)
  foreach(field IN ITEMS NAME RPM_NAME SECTION SUMMARY DESCRIPTION DEPENDS)
    set(SYSID_PACKAGE_${field}_${component} "${ARG_${field}}" PARENT_SCOPE)
  endforeach()
  if(SYSID_PLATFORM STREQUAL "linux")
    set(doc_name ${ARG_NAME})
    if(SYSID_RPM_LIBRARY)
      set(doc_name ${ARG_RPM_NAME})
    endif()
    set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${doc_name})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${SYSID_CHANGELOG_GZ}
            DESTINATION ${doc_dir} COMPONENT ${component})
  endif()
endfunction()

# Whom a customer sends the System Id to, as the package descriptions, the
# window's manual page and the Windows read-me say it.
set(SYSID_SEND_TO_SALES "Quorvane Sales, who issue a licence for this computer")

sysid_package(console NAME quorvane-systemid SECTION utils
  SUMMARY "Console program printing this computer's System Id for a Quorvane licence"
  DESCRIPTION "The System Id is a short text of hexadecimal digits made from the hardware
address of one physical network adapter and the computer's name. Send it to
${SYSID_SEND_TO_SALES}.

This package holds the console program systemid, for servers and scripts,
and an Ansible local fact that collects the System Id of every computer of a
fleet. It needs no graphical environment.")

sysid_package(window NAME quorvane-getlicense SECTION utils
  SUMMARY "Window showing this computer's System Id for a Quorvane licence"
  DESCRIPTION "The System Id is a short text of hexadecimal digits made from the hardware
address of one physical network adapter and the computer's name. Send it to
${SYSID_SEND_TO_SALES}.

This package holds the window program getlicense (Qt), its desktop entry and
icons. It works on its own: the console program is in quorvane-systemid.")

sysid_package(licence_tools NAME quorvane-licence-tools SECTION utils
  SUMMARY "Quorvane's licence tool: keys, issuing and checking System Id licences"
  DESCRIPTION "A Quorvane licence names the System Ids of the computers it holds on and is
signed by the vendor. This package holds systemid-licence, the sales team's
tool: it makes the key pair, issues signed licences, and checks a licence on
the computer it runs on (for support on the customer's computer).")

sysid_package(library NAME libsystemid1 SECTION libs
  SUMMARY "Library computing this computer's System Id for a Quorvane licence"
  DESCRIPTION "The System Id is a short text of hexadecimal digits made from the hardware
address of one physical network adapter and the computer's name; a Quorvane
licence names the System Id of the computer it is issued for.

This package holds the shared library libsystemid, which licensed programs
use to compute the System Id exactly as the System Id programs show it and to
check it against their licence.")

sysid_package(dev NAME libsystemid-dev RPM_NAME libsystemid-devel SECTION libdevel DEPENDS library
  SUMMARY "Development files of libsystemid, the System Id library"
  DESCRIPTION "The System Id is a short text of hexadecimal digits made from the hardware
address of one physical network adapter and the computer's name; a Quorvane
licence names the System Id of the computer it is issued for.

This package holds what a licensed program is built with: the C header
systemid.h and its C++ wrapper systemid.hpp, the static library, the CMake
package (find_package(SystemId)), the pkg-config file (systemid.pc), the
manual page systemid(3), and licensed programs to start from in C, C++,
Python and Pascal (/usr/share/systemid).")

sysid_package(python NAME python3-systemid SECTION python DEPENDS library
  SUMMARY "Python module computing this computer's System Id for a Quorvane licence"
  DESCRIPTION "The System Id is a short text of hexadecimal digits made from the hardware
address of one physical network adapter and the computer's name; a Quorvane
licence names the System Id of the computer it is issued for.

This package holds the Python 3 module systemid, which licensed Python
programs use to check their signed licence and to compute the System Id
through libsystemid, exactly as the System Id programs show it. Its wheel,
in /usr/share/python-wheels, installs it into a virtual environment
offline.")

# The window's icon sizes (resources/icons/icon-SIZE.png).
set(SYSID_ICON_SIZES 16 24 32 48 256)

# sysid_manual_page(PAGE COMPONENT [SECTION]): packaging/PAGE.SECTION.in
# (section 1 unless given) with the project version, compressed without a
# time stamp, installed with COMPONENT into manSECTION (Linux).
function(sysid_manual_page page component)
  if(NOT SYSID_PLATFORM STREQUAL "linux")
    return()
  endif()
  set(section 1)
  if(ARGC GREATER 2)
    set(section ${ARGV2})
  endif()
  set(source ${CMAKE_BINARY_DIR}/${page}.${section})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${page}.${section}.in ${source} @ONLY)
  set(manual ${source}.gz)
  add_custom_command(OUTPUT ${manual}
    COMMAND gzip -9n -c ${source} > ${manual}
    DEPENDS ${source})
  add_custom_target(manual_${page}_${section} ALL DEPENDS ${manual})
  install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

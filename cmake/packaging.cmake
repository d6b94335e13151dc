# How the packages declared in cmake/packages.cmake are made: their files
# beyond the programs, and CPack's settings for each. Linux: a .deb per
# component and an .rpm per program component; Windows: a .zip of the
# programs and one of the library's SDK.
set(CPACK_PACKAGE_NAME quorvane-systemid)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Every package has a summary of its own; an empty common one keeps CPack's
# DEB generator from putting it in front of each package's description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-stage.cmake)

if(SYSID_PLATFORM STREQUAL "linux")
  # The programs' own files (manual pages, desktop entry, icons, metainfo,
  # the Ansible fact) are installed beside their targets, in app/.
  set(CPACK_GENERATOR DEB RPM)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvane Support <support@quorvane.example>")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The runtime library's shlibs file, so that programs built against it
  # depend on this version or a later one, and its ldconfig trigger.
  set(library_control ${CMAKE_BINARY_DIR}/library-control)
  file(WRITE ${library_control}/shlibs
       "libsystemid ${PROJECT_VERSION_MAJOR} ${SYSID_PACKAGE_NAME_library} (>= ${PROJECT_VERSION})\n")
  file(WRITE ${library_control}/triggers "activate-noawait ldconfig\n")
  # (CPack also calls ldconfig from postinst and postrm, as it does for
  # every library under /usr/lib: once more, and harmless.)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${library_control}/shlibs ${library_control}/triggers)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The .rpms of this build hold the programs only: the library's folder
  # here is Debian's (/usr/lib/x86_64-linux-gnu), where Red Hat's dynamic
  # linker does not look. cmake/cpack-generators.cmake leaves the library out
  # of them; the library's .rpms come from a build of their own.
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-generators.cmake)
  set(CPACK_SYSID_RPM_COMPONENTS console window licence_tools)
  if(SYSID_RPM_LIBRARY)
    # A build of its own with Red Hat's folder for libraries (/usr/lib64):
    # the library's .rpms, nothing else.
    if(NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib64")
      message(FATAL_ERROR "SYSID_RPM_LIBRARY needs CMAKE_INSTALL_LIBDIR=lib64 (the rpm-library preset)")
    endif()
    set(CPACK_GENERATOR RPM)
    set(CPACK_SYSID_RPM_COMPONENTS library dev)
    set(CPACK_RPM_LIBRARY_PACKAGE_GROUP "System Environment/Libraries")
    set(CPACK_RPM_DEV_PACKAGE_GROUP "Development/Libraries")
    # The dynamic linker's cache, after installing and after removing.
    set(ldconfig_script ${CMAKE_BINARY_DIR}/rpm-ldconfig.sh)
    file(WRITE ${ldconfig_script} "/sbin/ldconfig\n")
    set(CPACK_RPM_LIBRARY_POST_INSTALL_SCRIPT_FILE ${ldconfig_script})
    set(CPACK_RPM_LIBRARY_POST_UNINSTALL_SCRIPT_FILE ${ldconfig_script})
  endif()

  set(CPACK_RPM_COMPONENT_INSTALL ON)
  set(CPACK_RPM_PACKAGE_LICENSE "LicenseRef-Proprietary")
  set(CPACK_RPM_PACKAGE_GROUP "Applications/System")
  set(CPACK_RPM_PACKAGE_URL "https://www.quorvane.example/")
  set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
  set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_SOURCE_DIR}/packaging/rpm-changelog)
  # Folders that belong to the system, not to these packages.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
      /usr/share/applications /usr/share/metainfo /usr/share/man /usr/share/man/man1
      /usr/share/man/man3
      /usr/share/icons /usr/share/icons/hicolor
      /usr/${CMAKE_INSTALL_LIBDIR}/cmake /usr/${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  foreach(size IN LISTS SYSID_ICON_SIZES)
    list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
         /usr/share/icons/hicolor/${size}x${size} /usr/share/icons/hicolor/${size}x${size}/apps)
  endforeach()
  # The packager, and the same .rpm from the same commit: the build time and
  # file times come from SOURCE_DATE_EPOCH when it is set, the build host is
  # not recorded, and no build-id links are added.
  set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_DEBIAN_PACKAGE_MAINTAINER}
%define _build_id_links none
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost localhost")

  foreach(component IN LISTS SYSID_PACKAGES)
    string(TOUPPER ${component} upper)
    set(name ${SYSID_PACKAGE_NAME_${component}})
    set(summary ${SYSID_PACKAGE_SUMMARY_${component}})
    set(description ${SYSID_PACKAGE_DESCRIPTION_${component}})
    set(deb_depends)
    set(rpm_requires)
    foreach(needed IN LISTS SYSID_PACKAGE_DEPENDS_${component})
      list(APPEND deb_depends "${SYSID_PACKAGE_NAME_${needed}} (= ${PROJECT_VERSION})")
      list(APPEND rpm_requires "${SYSID_PACKAGE_RPM_NAME_${needed}} = ${PROJECT_VERSION}")
    endforeach()
    list(JOIN deb_depends ", " deb_depends)
    list(JOIN rpm_requires ", " rpm_requires)

    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name})
    set(CPACK_DEBIAN_${upper}_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${SYSID_PACKAGE_SECTION_${component}})
    set(CPACK_DEBIAN_${upper}_DESCRIPTION "${summary}\n${description}")
    set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${deb_depends}")
    set(CPACK_RPM_${upper}_PACKAGE_NAME ${SYSID_PACKAGE_RPM_NAME_${component}})
    set(CPACK_RPM_${upper}_FILE_NAME RPM-DEFAULT)
    set(CPACK_RPM_${upper}_PACKAGE_SUMMARY ${summary})
    set(CPACK_RPM_${upper}_PACKAGE_DESCRIPTION "${description}")
    set(CPACK_RPM_${upper}_PACKAGE_REQUIRES "${rpm_requires}")
  endforeach()
  include(${PROJECT_SOURCE_DIR}/cmake/bindings.cmake)

  if(SYSID_RPM_LIBRARY)
    # The -devel package's libsystemid.so points at the library: it needs
    # the package that provides it (rpmbuild finds no need in a link).
    string(APPEND CPACK_RPM_DEV_PACKAGE_REQUIRES ", libsystemid.so.1()(64bit)")
  endif()
else()
  # One build makes the .zips of one architecture: x64 (preset windows) or
  # x86 (preset windows-x86), each .zip named after it, as a Windows
  # developer expects from an SDK: one download per target, the same folders
  # in each, nothing of the other architecture to pick out.
  # The READMEs name the version, the architecture and the MinGW-w64
  # compiler for it.
  foreach(readme IN ITEMS windows sdk)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/README-${readme}.txt
                   ${CMAKE_BINARY_DIR}/README-${readme}.txt @ONLY)
  endforeach()
  install(FILES ${CMAKE_BINARY_DIR}/README-windows.txt DESTINATION .
          RENAME README.txt COMPONENT console)
  install(FILES ${CMAKE_BINARY_DIR}/README-sdk.txt DESTINATION ${SYSID_SDK_DIR}
          RENAME README.txt COMPONENT sdk)
  include(${PROJECT_SOURCE_DIR}/cmake/bindings.cmake)
  # Two .zips: the programs (console and window together), and the SDK for
  # the vendor's programs.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
  set(CPACK_ARCHIVE_PROGRAMS_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-${SYSID_WINDOWS_ARCH})
  set(CPACK_ARCHIVE_SDK_FILE_NAME ${SYSID_SDK_ZIP_NAME})
  # The SDK's files are installed into a folder of its own (SYSID_SDK_DIR),
  # which becomes the SDK .zip's top folder; CPack's own top folder would be
  # one name for both .zips.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  # The linker strips the release programs already (see the toolchain file);
  # strip would give them a time stamp.
  set(CPACK_STRIP_FILES OFF)

  # Authenticode signing of the programs, off unless both are given. The
  # password stays in its file: osslsigncode reads it from there.
  set(SYSID_SIGN_PKCS12 "" CACHE FILEPATH
      "PKCS#12 file (certificate and private key) to sign the Windows programs with; empty: unsigned")
  set(SYSID_SIGN_PASSWORD_FILE "" CACHE FILEPATH
      "File holding the password of SYSID_SIGN_PKCS12 (its first line)")
  # A time stamp keeps a signature valid after the certificate expires. One
  # URL, or a list tried in turn until one answers.
  set(SYSID_SIGN_TIMESTAMP_URL "" CACHE STRING
      "RFC 3161 time-stamp authority URL(s) for the signatures; empty: no time stamp")
  if(SYSID_SIGN_TIMESTAMP_URL AND NOT SYSID_SIGN_PKCS12)
    message(FATAL_ERROR "SYSID_SIGN_TIMESTAMP_URL is set but SYSID_SIGN_PKCS12 is not: "
                        "there is no signature to time-stamp")
  endif()
  foreach(url IN LISTS SYSID_SIGN_TIMESTAMP_URL)
    if(NOT url MATCHES "^https?://[^ \t\r\n]+$")
      message(FATAL_ERROR "SYSID_SIGN_TIMESTAMP_URL: not an http:// or https:// URL: '${url}'")
    endif()
  endforeach()
  if(SYSID_SIGN_PKCS12)
    foreach(file IN ITEMS SYSID_SIGN_PKCS12 SYSID_SIGN_PASSWORD_FILE)
      if(NOT EXISTS "${${file}}")
        message(FATAL_ERROR "${file}: no such file: '${${file}}'")
      endif()
    endforeach()
    find_program(SYSID_OSSLSIGNCODE osslsigncode REQUIRED)
    set(CPACK_SYSID_SIGN_TOOL ${SYSID_OSSLSIGNCODE})
    set(CPACK_SYSID_SIGN_PKCS12 ${SYSID_SIGN_PKCS12})
    set(CPACK_SYSID_SIGN_PASSWORD_FILE ${SYSID_SIGN_PASSWORD_FILE})
    set(CPACK_SYSID_SIGN_TIMESTAMP_URL "${SYSID_SIGN_TIMESTAMP_URL}")
  endif()
endif()

# The licensed examples as they are in the tree, with their placeholder key,
# each language in a folder of its own, side by side as in the tree: on Linux with the -dev package, in
# /usr/share/systemid/examples beside the Pascal unit (not under
# /usr/share/doc, which minimal systems leave out); on Windows in the SDK's
# examples folder.
if(SYSID_PLATFORM STREQUAL "linux")
  set(examples_dir ${CMAKE_INSTALL_DATADIR}/systemid/examples)
  set(examples_component dev)
else()
  set(examples_dir ${SYSID_SDK_DIR}/examples)
  set(examples_component sdk)
endif()
foreach(example IN ITEMS c/licence_check.c c/vendor_key.h cpp/CMakeLists.txt cpp/main.cpp cpp/vendor_key.hpp
                         python/licence_check.py python/vendor_key.py)
  get_filename_component(folder ${example} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/${example} DESTINATION ${examples_dir}/${folder}
          COMPONENT ${examples_component})
endforeach()

include(CPack)
if(SYSID_PLATFORM STREQUAL "win")
  cpack_add_component_group(programs)
  cpack_add_component_group(sdk)
  cpack_add_component(console GROUP programs)
  cpack_add_component(window GROUP programs)
  cpack_add_component(sdk GROUP sdk)
endif()

# The facts above, for the package checks.
include(${PROJECT_SOURCE_DIR}/cmake/package-data.cmake)

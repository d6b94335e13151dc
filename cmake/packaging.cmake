# Install rules and packages: a .deb on Linux, a .zip on Windows.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME quorvane-systemid)
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Shows this computer's System Id for a Quorvane licence")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

if(SYSID_PLATFORM STREQUAL "linux")
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/getlicense.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size IN ITEMS 16 24 32 48 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/icon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME quorvane-getlicense.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${doc_dir})
  # Debian keeps a native package's change log compressed, without a time stamp.
  set(changelog_gz ${CMAKE_BINARY_DIR}/changelog.gz)
  add_custom_command(OUTPUT ${changelog_gz}
    COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
  set(manuals)
  foreach(page IN ITEMS systemid getlicense)
    set(manual ${CMAKE_BINARY_DIR}/${page}.1.gz)
    add_custom_command(OUTPUT ${manual}
      COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/${page}.1 > ${manual}
      DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${page}.1)
    list(APPEND manuals ${manual})
  endforeach()
  add_custom_target(package_docs ALL DEPENDS ${changelog_gz} ${manuals})
  install(FILES ${changelog_gz} DESTINATION ${doc_dir})
  install(FILES ${manuals} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvane Support <support@quorvane.example>")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_PACKAGE_DESCRIPTION "The System Id is a short text of hexadecimal digits made from the hardware
address of one physical network adapter and the computer's name. Copy it
from the window (getlicense) or print it on the console (systemid) and send
it to Quorvane Sales, who issue a licence for this machine.")
else()
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/README-windows.txt DESTINATION . RENAME README.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()

include(CPack)

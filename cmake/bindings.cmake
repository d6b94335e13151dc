# The library for vendors' programs in other languages: the Python module
# (Linux: its own .deb, python3-systemid; in the SDK .zip on Windows) and
# the Pascal unit for Delphi and Free Pascal (with the -dev package on Linux,
# in the SDK .zip on Windows).
# Included by cmake/packaging.cmake once the packages are declared.
set(bindings ${PROJECT_SOURCE_DIR}/bindings)
set(pascal_files ${bindings}/pascal/SystemId.pas ${bindings}/pascal/licence_check.dpr
                 ${bindings}/pascal/vendor_key.inc)

if(SYSID_PLATFORM STREQUAL "linux")
  # Debian's folder for Python modules that serve every Python 3 version.
  install(FILES ${bindings}/python/systemid/__init__.py
          DESTINATION lib/python3/dist-packages/systemid COMPONENT python)
  # Plain Python, for every architecture; it loads libsystemid.so.1 of the
  # same version, and needs Python 3.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
  string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS ", python3")

  install(FILES ${pascal_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/systemid/pascal COMPONENT dev)
else()
  install(FILES ${pascal_files} DESTINATION ${SYSID_SDK_DIR}/pascal COMPONENT sdk)
  # The Python module as pip installs it (`pip install .\python` in the SDK's
  # folder): the package, pyproject.toml and its build backend.
  install(FILES ${bindings}/python/pyproject.toml DESTINATION ${SYSID_SDK_DIR}/python COMPONENT sdk)
  install(FILES ${bindings}/python/backend/systemid_backend.py
          DESTINATION ${SYSID_SDK_DIR}/python/backend COMPONENT sdk)
  install(FILES ${bindings}/python/systemid/__init__.py
          DESTINATION ${SYSID_SDK_DIR}/python/systemid COMPONENT sdk)
endif()

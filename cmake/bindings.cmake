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
  # The module's wheel, made by its own build backend (the same bytes from
  # the same files): the release ships it beside the .debs, and the Python
  # package holds it in Debian's folder of wheels for virtual environments,
  # which see none of dist-packages:
  #   python3 -m venv V && V/bin/pip install --no-index --find-links /usr/share/python-wheels systemid
  # Its version is pyproject.toml's, which the test python_package_version
  # holds to the project's.
  find_package(Python3 3.8 REQUIRED COMPONENTS Interpreter)
  set(SYSID_WHEEL_DIR ${CMAKE_BINARY_DIR}/python-wheel)
  set(SYSID_WHEEL ${SYSID_WHEEL_DIR}/systemid-${PROJECT_VERSION}-py3-none-any.whl)
  add_custom_command(OUTPUT ${SYSID_WHEEL}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${SYSID_WHEEL_DIR}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SYSID_WHEEL_DIR}
    COMMAND ${Python3_EXECUTABLE} -B -I -c
            "import sys; sys.path.insert(0, sys.argv[1]); import systemid_backend; name = systemid_backend.build_wheel(sys.argv[2]); sys.exit(None if name == sys.argv[3] else 'made ' + name + ', not ' + sys.argv[3] + ': bindings/python/pyproject.toml gives another version than the project')"
            ${bindings}/python/backend ${SYSID_WHEEL_DIR} systemid-${PROJECT_VERSION}-py3-none-any.whl
    DEPENDS ${bindings}/python/pyproject.toml ${bindings}/python/backend/systemid_backend.py
            ${bindings}/python/systemid/__init__.py
    COMMENT "The systemid module's wheel"
    VERBATIM)
  add_custom_target(python_wheel ALL DEPENDS ${SYSID_WHEEL})
  install(FILES ${SYSID_WHEEL} DESTINATION ${CMAKE_INSTALL_DATADIR}/python-wheels COMPONENT python)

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

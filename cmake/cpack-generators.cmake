# Read by CPack once for each generator it runs: which components each kind
# of package is made of.
if(CPACK_GENERATOR STREQUAL "RPM" AND DEFINED CPACK_SYSID_RPM_COMPONENTS)
  set(CPACK_COMPONENTS_ALL ${CPACK_SYSID_RPM_COMPONENTS})
endif()

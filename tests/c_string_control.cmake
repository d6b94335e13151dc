# cmake -DCODE=N -DMODULE=cmake/c_string.cmake -P c_string_control.cmake:
# sysid_c_string given an address holding the character of code N.
include(${MODULE})
string(ASCII ${CODE} character)
sysid_c_string(literal "sales${character}@example.com" SYSID_SALES_EMAIL)
message("accepted: ${literal}")

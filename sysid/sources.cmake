# The sources of the System Id core and of the platform layer, and what the
# platform layer links. sysid/ builds them into the static libraries the
# programs link; libsystemid/ compiles the same sources again into the
# library for vendors (as libuv builds uv and uv_a from one list).
set(sysid_dir ${CMAKE_CURRENT_LIST_DIR})
set(SYSID_CORE_SOURCES
  ${sysid_dir}/system_id.cpp ${sysid_dir}/text.cpp ${sysid_dir}/licence.cpp)
# Licence signatures are checked by the platform's own library: CNG (bcrypt,
# with crypt32 for PEM and DER) on Windows, OpenSSL's libcrypto on Linux.
# bcrypt.dll and crypt32.dll are not imported but loaded from System32
# alone (win/system32.h).
if(SYSID_PLATFORM STREQUAL "win")
  set(SYSID_PLATFORM_SOURCES
    ${sysid_dir}/win/wmi_source.cpp ${sysid_dir}/win/platform.cpp
    ${sysid_dir}/win/thread_scope.cpp ${sysid_dir}/win/signature_cng.cpp
    ${sysid_dir}/win/system32.cpp)
  set(SYSID_PLATFORM_LIBS ole32 oleaut32 uuid)
else()
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
  set(SYSID_PLATFORM_SOURCES
    ${sysid_dir}/linux/sysfs_source.cpp ${sysid_dir}/linux/kernel_origin.cpp
    ${sysid_dir}/linux/platform.cpp ${sysid_dir}/linux/thread_scope.cpp
    ${sysid_dir}/linux/signature_openssl.cpp)
  set(SYSID_PLATFORM_LIBS OpenSSL::Crypto)
endif()
list(APPEND SYSID_PLATFORM_SOURCES ${sysid_dir}/signature_pem.cpp ${sysid_dir}/licence_check.cpp)
# Where the generated headers (sysid/version.h) are.
set(SYSID_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/sysid/generated)

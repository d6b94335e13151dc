# The sources of the System Id core and of the platform layer, and what the
# platform layer links. sysid/ builds them into the static libraries the
# programs link; libsystemid/ compiles the same sources again into the
# library for vendors (as libuv builds uv and uv_a from one list).
set(sysid_dir ${CMAKE_CURRENT_LIST_DIR})
set(SYSID_CORE_SOURCES
  ${sysid_dir}/system_id.cpp ${sysid_dir}/text.cpp ${sysid_dir}/licence.cpp
  ${sysid_dir}/mailed_block.cpp ${sysid_dir}/crypto/secret.cpp)
# Licence signatures. Windows: CNG (bcrypt, with crypt32 for PEM and DER)
# does all of it. Linux: they are verified by mbed TLS's libmbedcrypto,
# linked statically (the imported target sysid_mbedcrypto, its names hidden
# where the library is built, libsystemid/), so that no library loaded
# into the process can answer for it; what needs a private key (the licence
# tool: keygen, issue) is OpenSSL's libcrypto, in SYSID_SIGNING_SOURCES,
# which only the tool and the tests link. bcrypt.dll and crypt32.dll are not
# imported but loaded from System32 alone (win/system32.h).
if(SYSID_PLATFORM STREQUAL "win")
  set(SYSID_PLATFORM_SOURCES
    ${sysid_dir}/win/wmi_source.cpp ${sysid_dir}/win/platform.cpp
    ${sysid_dir}/win/thread_scope.cpp ${sysid_dir}/win/signature_cng.cpp
    ${sysid_dir}/win/system32.cpp)
  set(SYSID_PLATFORM_LIBS ole32 oleaut32 uuid)
  set(SYSID_SIGNING_SOURCES)
  set(SYSID_SIGNING_LIBS)
else()
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
  # mbed TLS 2.16 to 2.28 (Debian: libmbedtls-dev), as its static archive:
  # the library and the programs carry the verifier inside.
  find_path(SYSID_MBEDTLS_INCLUDE_DIR mbedtls/ecdsa.h)
  find_library(SYSID_MBEDCRYPTO_ARCHIVE NAMES libmbedcrypto.a)
  if(NOT SYSID_MBEDTLS_INCLUDE_DIR OR NOT SYSID_MBEDCRYPTO_ARCHIVE)
    message(FATAL_ERROR "mbed TLS's headers and static libmbedcrypto.a are needed "
                        "(Debian: libmbedtls-dev)")
  endif()
  file(STRINGS ${SYSID_MBEDTLS_INCLUDE_DIR}/mbedtls/version.h mbedtls_version
       REGEX "^#define MBEDTLS_VERSION_STRING +\"[0-9.]+\"")
  string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" mbedtls_version "${mbedtls_version}")
  if(mbedtls_version VERSION_LESS 2.16 OR mbedtls_version VERSION_GREATER_EQUAL 3)
    message(FATAL_ERROR "mbed TLS ${mbedtls_version} found; the verifier needs 2.16 to 2.28")
  endif()
  message(STATUS "mbed TLS ${mbedtls_version}: ${SYSID_MBEDCRYPTO_ARCHIVE}")
  if(NOT TARGET sysid_mbedcrypto)
    add_library(sysid_mbedcrypto STATIC IMPORTED GLOBAL)
    set_target_properties(sysid_mbedcrypto PROPERTIES
      IMPORTED_LOCATION ${SYSID_MBEDCRYPTO_ARCHIVE}
      INTERFACE_INCLUDE_DIRECTORIES ${SYSID_MBEDTLS_INCLUDE_DIR})
  endif()
  set(SYSID_PLATFORM_SOURCES
    ${sysid_dir}/linux/sysfs_source.cpp ${sysid_dir}/linux/kernel_origin.cpp
    ${sysid_dir}/linux/platform.cpp ${sysid_dir}/linux/thread_scope.cpp
    ${sysid_dir}/linux/signature_verify_mbedtls.cpp)
  set(SYSID_PLATFORM_LIBS sysid_mbedcrypto)
  set(SYSID_SIGNING_SOURCES ${sysid_dir}/linux/signature_sign_openssl.cpp)
  set(SYSID_SIGNING_LIBS OpenSSL::Crypto)
endif()
list(APPEND SYSID_PLATFORM_SOURCES ${sysid_dir}/signature_pem.cpp ${sysid_dir}/licence_check.cpp)
# Where the generated headers (sysid/version.h) are.
set(SYSID_GENERATED_INCLUDE ${PROJECT_BINARY_DIR}/sysid/generated)

# mbed TLS's libmbedcrypto for the Windows builds, made from Debian's source
# package of the very version the Linux build links (libmbedtls-dev), with
# this build's own MinGW-w64 compiler, in the build tree: the static
# library target sysid_mbedcrypto (libmbedcrypto.a), with mbed TLS's headers.
#
# The version is SYSID_MBEDTLS_DEBIAN_VERSION when set, else the installed
# libmbedtls-dev's (so both systems verify with the same code).
# The source comes through apt (cmake/debian-source.cmake). It is built with
# mbed TLS's upstream default configuration (include/mbedtls/config.h as the
# source has it): Debian's package only adds options for TLS, old hashes and
# threading, none of which the verifier uses, and ECDSA over P-256 with
# SHA-256 is in the default. The files are those of the source's own list of
# libmbedcrypto's files (library/CMakeLists.txt, src_crypto), so the library
# is the one mbed TLS's own build would make.
include(${CMAKE_CURRENT_LIST_DIR}/debian-source.cmake)

# Empty: the installed libmbedtls-dev's version, looked up at each configure
# (a newer package brings its source anew), else 2.28.3-1 (Debian 12's).
set(SYSID_MBEDTLS_DEBIAN_VERSION "" CACHE STRING
    "Debian version of mbed TLS whose source the Windows verifier is built from (empty: the installed libmbedtls-dev's)")
set(sysid_mbedtls_version "${SYSID_MBEDTLS_DEBIAN_VERSION}")
if(sysid_mbedtls_version STREQUAL "")
  find_program(sysid_dpkg_query_program dpkg-query)
  if(sysid_dpkg_query_program)
    execute_process(COMMAND ${sysid_dpkg_query_program} -W -f=\${Version} libmbedtls-dev
                    OUTPUT_VARIABLE sysid_mbedtls_version ERROR_QUIET
                    RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      set(sysid_mbedtls_version "")
    endif()
  endif()
endif()
if(sysid_mbedtls_version STREQUAL "")
  set(sysid_mbedtls_version 2.28.3-1)
endif()
if(NOT sysid_mbedtls_version MATCHES "^2\\.(1[6-9]|2[0-8])\\.")
  message(FATAL_ERROR "mbed TLS ${sysid_mbedtls_version}: the verifier needs 2.16 to 2.28")
endif()

sysid_debian_source(mbedtls ${sysid_mbedtls_version} sysid_mbedtls_source)

# libmbedcrypto's files, as the source lists them.
file(READ ${sysid_mbedtls_source}/library/CMakeLists.txt mbedtls_library_lists)
if(NOT mbedtls_library_lists MATCHES "set\\(src_crypto([^)]*)\\)")
  message(FATAL_ERROR "mbed TLS ${sysid_mbedtls_version}: no list of libmbedcrypto's "
                      "files (src_crypto) in ${sysid_mbedtls_source}/library/CMakeLists.txt")
endif()
string(REGEX MATCHALL "[a-z0-9_]+\\.c" sysid_mbedcrypto_sources "${CMAKE_MATCH_1}")
list(TRANSFORM sysid_mbedcrypto_sources PREPEND ${sysid_mbedtls_source}/library/)

add_library(sysid_mbedcrypto STATIC ${sysid_mbedcrypto_sources})
set_target_properties(sysid_mbedcrypto PROPERTIES OUTPUT_NAME mbedcrypto C_STANDARD 99
  C_VISIBILITY_PRESET hidden)
target_include_directories(sysid_mbedcrypto SYSTEM PUBLIC ${sysid_mbedtls_source}/include)
target_include_directories(sysid_mbedcrypto PRIVATE ${sysid_mbedtls_source}/library)
# Its own code, not this project's: compiled as upstream does, without this
# project's warnings.
target_compile_options(sysid_mbedcrypto PRIVATE -w)
message(STATUS "mbed TLS ${sysid_mbedtls_version} (Debian's source): ${sysid_mbedtls_source}")

# Hardening of every Linux build, so that no build of the packages comes out
# without it: stack protector, stack clash protection, _FORTIFY_SOURCE where
# the compiler optimises, position-independent programs, full RELRO with
# immediate binding. Windows programs get the PE counterparts from the
# toolchain file.
#
# A build given hardening flags of its own (scripts/release.sh passes
# Debian's, from dpkg-buildflags) keeps them as they are, with nothing added.
if(NOT SYSID_PLATFORM STREQUAL "linux")
  return()
endif()

set(given_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}")
if(given_flags MATCHES "-fstack-protector|_FORTIFY_SOURCE")
  message(STATUS "Hardening: as the compiler flags given (CFLAGS, CXXFLAGS) ask")
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# (No -fcf-protection: Debian 12's C start files carry no CET marking, so
# the linker drops it from every program linked here.)
add_compile_options(-fstack-protector-strong -fstack-clash-protection)
# _FORTIFY_SOURCE needs optimisation (without it the compiler warns and does
# nothing), and AddressSanitizer checks the same calls better by itself.
if(NOT given_flags MATCHES "-fsanitize=[^ ]*address")
  set(optimised "$<AND:$<COMPILE_LANGUAGE:C,CXX>,$<NOT:$<CONFIG:Debug>>>")
  add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(-Wl,-z,relro,-z,now)

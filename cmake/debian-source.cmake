# sysid_debian_source(PACKAGE VERSION OUT_VAR): the source of Debian's
# package PACKAGE at VERSION, fetched through apt and unpacked in the build
# tree; OUT_VAR is set to the folder it is unpacked in. Run when the build
# is configured; a later configure takes what is already there.
#
# apt reads a sources list of the build's own (deb-src lines for the suite
# and its updates and security suites, on the mirrors this machine's apt
# uses), with its lists and cache in the build tree too: the machine's apt
# configuration and state are left as they are. apt checks the suites'
# Release files against Debian's archive keyring and each downloaded file
# against the hashes those list; dpkg-source checks the archives against the
# .dsc again when it unpacks them. Nothing is taken unchecked: any failure
# stops the configure, naming the step.
#
# SYSID_DEBIAN_MIRROR, SYSID_DEBIAN_SECURITY_MIRROR and SYSID_DEBIAN_SUITE
# choose where from (by default: deb.debian.org, this system's suite).
set(sysid_debian_codename bookworm)
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release os_codename REGEX "^VERSION_CODENAME=")
  string(REGEX REPLACE "^VERSION_CODENAME=\"?([a-z]+)\"?$" "\\1" os_codename "${os_codename}")
  if(os_codename)
    set(sysid_debian_codename ${os_codename})
  endif()
endif()
set(SYSID_DEBIAN_MIRROR "http://deb.debian.org/debian" CACHE STRING
    "Debian mirror for the sources built into the Windows programs")
set(SYSID_DEBIAN_SECURITY_MIRROR "http://deb.debian.org/debian-security" CACHE STRING
    "Debian security mirror for the sources built into the Windows programs")
set(SYSID_DEBIAN_SUITE "${sysid_debian_codename}" CACHE STRING
    "Debian suite the sources built into the Windows programs come from")
set(SYSID_DEBIAN_KEYRING /usr/share/keyrings/debian-archive-keyring.gpg CACHE FILEPATH
    "Keyring that Debian's Release files are checked against")

function(sysid_debian_source package version out_var)
  set(top ${CMAKE_BINARY_DIR}/debian-source/${package})
  # Epochs are not part of the file names.
  string(REGEX REPLACE "^[0-9]+:" "" file_version "${version}")
  set(unpacked ${top}/${package}-${file_version})
  set(stamp ${unpacked}/.sysid-unpacked)
  if(EXISTS ${stamp})
    set(${out_var} ${unpacked} PARENT_SCOPE)
    return()
  endif()

  foreach(tool IN ITEMS apt-get dpkg-source)
    find_program(sysid_${tool}_program ${tool})
    if(NOT sysid_${tool}_program)
      message(FATAL_ERROR "${package} ${version} from Debian's sources: ${tool} is not "
                          "installed (Debian: apt, dpkg-dev)")
    endif()
  endforeach()
  if(NOT EXISTS ${SYSID_DEBIAN_KEYRING})
    message(FATAL_ERROR "${package} ${version} from Debian's sources: the archive keyring "
                        "${SYSID_DEBIAN_KEYRING} is missing (Debian: debian-archive-keyring)")
  endif()

  set(apt ${top}/apt)
  file(REMOVE_RECURSE ${top})
  file(MAKE_DIRECTORY ${apt}/lists/partial ${apt}/cache/archives/partial ${top}/download)
  set(signed "[signed-by=${SYSID_DEBIAN_KEYRING}]")
  set(suite ${SYSID_DEBIAN_SUITE})
  file(WRITE ${apt}/sources.list
    "deb-src ${signed} ${SYSID_DEBIAN_MIRROR} ${suite} main\n"
    "deb-src ${signed} ${SYSID_DEBIAN_MIRROR} ${suite}-updates main\n"
    "deb-src ${signed} ${SYSID_DEBIAN_SECURITY_MIRROR} ${suite}-security main\n")
  set(apt_options
    -o Dir::Etc::SourceList=${apt}/sources.list -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists=${apt}/lists -o Dir::Cache=${apt}/cache
    -o Dir::State::status=/dev/null -q)

  # sysid_step(WHAT LOG COMMAND...): runs the command, or stops with its log.
  macro(sysid_step what log)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${top}/download
                    RESULT_VARIABLE status OUTPUT_FILE ${top}/${log} ERROR_FILE ${top}/${log}.err)
    if(NOT status EQUAL 0)
      file(READ ${top}/${log}.err said)
      message(FATAL_ERROR "${package} ${version} from Debian's sources: ${what} failed "
                          "(${status}); see ${top}/${log}:\n${said}")
    endif()
  endmacro()

  message(STATUS "${package} ${version}: fetching Debian's source package (${suite})")
  sysid_step("apt-get update of the deb-src lists in ${apt}/sources.list" update.log
             ${sysid_apt-get_program} ${apt_options} update)
  # apt-get update reports an unreachable or unsigned suite as a warning
  # only; the suite itself must be there, checked.
  file(GLOB release_files ${apt}/lists/*_dists_${suite}_InRelease)
  if(NOT release_files)
    file(READ ${top}/update.log.err said)
    message(FATAL_ERROR "${package} ${version} from Debian's sources: no signed Release file "
                        "of ${suite} from ${SYSID_DEBIAN_MIRROR}:\n${said}")
  endif()
  sysid_step("apt-get source --download-only ${package}=${version}" source.log
             ${sysid_apt-get_program} ${apt_options} source --download-only ${package}=${version})
  set(dsc ${top}/download/${package}_${file_version}.dsc)
  if(NOT EXISTS ${dsc})
    message(FATAL_ERROR "${package} ${version} from Debian's sources: apt-get gave no ${dsc}")
  endif()
  # The .dsc's own signature is the uploader's, which needs Debian's
  # developer keyring: the archive's signature over the lists vouches for it.
  sysid_step("dpkg-source -x ${dsc}" unpack.log
             ${sysid_dpkg-source_program} --no-copy -x ${dsc} ${unpacked})
  file(WRITE ${stamp} "${package} ${version}\n")
  message(STATUS "${package} ${version}: unpacked in ${unpacked}")
  set(${out_var} ${unpacked} PARENT_SCOPE)
endfunction()

# Debian packages, built with CPack from the install() components:
#
#   librehabcmg0      component runtime   the shared library (SONAME librehabcmg.so.0)
#   librehabcmg-dev   component dev       header, librehabcmg.so link, pkg-config
#                                         file and CMake package
#   rehabcmg          component command   the rehabcmg command
#
# Configure with the system prefix and without tests or benchmarks, then run
# cpack (scripts/debian_packages_test.sh does this and checks the result):
#
#   cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
#         -DREHABCMG_BUILD_TESTS=OFF -DREHABCMG_BUILD_BENCHMARKS=OFF
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)
#
# Each package carries /usr/share/doc/<package>/copyright, a changelog.Debian.gz
# written here from PROJECT_VERSION and, when the sources have CHANGELOG.md, the
# release notes as changelog.gz; the command's package adds its manual page
# (packaging/debian/rehabcmg.1) and the service's systemd unit
# (packaging/debian/rehabcmg.service, not enabled). Those files are installed
# only when a component is installed on its own (EXCLUDE_FROM_ALL), so a plain
# `cmake --install` installs what it always did.

set(REHABCMG_DEB_MAINTAINER "rehabcmg developers <rehabcmg@example.org>" CACHE STRING
    "Maintainer named in the Debian packages and their changelog entry")
set(REHABCMG_DEB_REVISION "1" CACHE STRING
    "Debian revision of the packages, appended to the release version")

set(_deb_version "${PROJECT_VERSION}-${REHABCMG_DEB_REVISION}")
set(_deb_runtime "librehabcmg${PROJECT_VERSION_MAJOR}")  # the SONAME's package
set(_deb_dev "librehabcmg-dev")
set(_deb_command "rehabcmg")

# The changelog entry of this release. VERSION is read at configure time, so a
# changed VERSION configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/VERSION")
set(_deb_doc_dir "${PROJECT_BINARY_DIR}/debian-doc")
# SOURCE_DATE_EPOCH, when set, fixes the date (reproducible packages).
string(TIMESTAMP _deb_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(_deb_changes "  * Release ${PROJECT_VERSION}. What it brings is listed under \"${PROJECT_VERSION}\"\n")
if(EXISTS "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
  string(APPEND _deb_changes
    "    in the release notes of rehabcmg, CHANGELOG.md, installed beside this\n"
    "    file as changelog.gz.\n")
else()
  string(APPEND _deb_changes "    in CHANGELOG.md of the rehabcmg sources.\n")
endif()
file(CONFIGURE OUTPUT "${_deb_doc_dir}/changelog.Debian" @ONLY CONTENT
"rehabcmg (${_deb_version}) unstable; urgency=medium

${_deb_changes}
 -- ${REHABCMG_DEB_MAINTAINER}  ${_deb_date}
")

# Debian documents are compressed with gzip -9n: best compression, and no file
# name or time stamp in the header, so the same text gives the same bytes.
find_program(REHABCMG_GZIP gzip)
function(_rehabcmg_deb_gzip source target)
  if(NOT REHABCMG_GZIP)
    message(WARNING "gzip not found: the Debian packages will lack ${target}")
    return()
  endif()
  execute_process(COMMAND "${REHABCMG_GZIP}" -9 -n -c "${source}"
                  OUTPUT_FILE "${_deb_doc_dir}/${target}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${source} failed (${status})")
  endif()
endfunction()
_rehabcmg_deb_gzip("${_deb_doc_dir}/changelog.Debian" changelog.Debian.gz)
set(_deb_docs "${PROJECT_SOURCE_DIR}/packaging/debian/copyright"
              "${_deb_doc_dir}/changelog.Debian.gz")
if(EXISTS "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${PROJECT_SOURCE_DIR}/CHANGELOG.md")
  _rehabcmg_deb_gzip("${PROJECT_SOURCE_DIR}/CHANGELOG.md" changelog.gz)
  list(APPEND _deb_docs "${_deb_doc_dir}/changelog.gz")
endif()

# The command's manual page.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/packaging/debian/rehabcmg.1")
_rehabcmg_deb_gzip("${PROJECT_SOURCE_DIR}/packaging/debian/rehabcmg.1" rehabcmg.1.gz)
install(FILES "${_deb_doc_dir}/rehabcmg.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT command EXCLUDE_FROM_ALL)

# The service's systemd unit, installed with the command and enabled by no
# one but the administrator (the package has no maintainer scripts). Debian
# looks for units under /usr/lib/systemd/system.
install(FILES "${PROJECT_SOURCE_DIR}/packaging/debian/rehabcmg.service"
        DESTINATION "lib/systemd/system"
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT command EXCLUDE_FROM_ALL)

foreach(_component IN ITEMS runtime dev command)
  string(TOUPPER "${_component}" _upper)
  install(FILES ${_deb_docs}
          DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/${_deb_${_component}}"
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          COMPONENT ${_component} EXCLUDE_FROM_ALL)
  set(CPACK_DEBIAN_${_upper}_PACKAGE_NAME "${_deb_${_component}}")
endforeach()

set(CPACK_PACKAGE_NAME "rehabcmg")
set(CPACK_PACKAGE_VENDOR "rehabcmg developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${REHABCMG_DEB_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev command)
set(CPACK_COMPONENTS_GROUPING IGNORE)  # one package per component

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${REHABCMG_DEB_REVISION}")
set(CPACK_DEBIAN_PACKAGE_SOURCE "rehabcmg")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) names the packages of the libraries each binary
# needs, TinyXML-2's among them; the runtime package states its own shlibs, so
# that programs built against it depend on it in turn.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/debian/triggers")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"case-mix groups of inpatient rehabilitation assessments (library)
rehabcmg groups inpatient rehabilitation assessments (IRF-PAI records) into
case-mix groups: the comorbidity tier with the four-digit CMG, the motor and
cognitive scores and the age at admission, by the rule set of the discharge
date. Fixed-width records, XML assessments and tables are read.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${_deb_runtime} (= ${_deb_version})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
"case-mix groups of inpatient rehabilitation assessments (development files)
rehabcmg groups inpatient rehabilitation assessments (IRF-PAI records) into
case-mix groups.
.
This package holds the C header rehabcmg/rehabcmg.h, the link to the shared
library, the pkg-config file and the CMake package (find_package(rehabcmg)).")

set(CPACK_DEBIAN_COMMAND_PACKAGE_SECTION science)
set(CPACK_DEBIAN_COMMAND_DESCRIPTION
"case-mix groups of inpatient rehabilitation assessments (command)
rehabcmg groups inpatient rehabilitation assessments (IRF-PAI records) into
case-mix groups.
.
This package holds the rehabcmg command, which groups files of fixed-width
records, XML assessments or CSV tables and writes one row per assessment as
CSV or JSON Lines. It carries its own copy of the grouping code.
.
rehabcmg serve answers the same over HTTP; the systemd unit rehabcmg.service
runs it on 127.0.0.1:8080 once enabled (it is not enabled on install).")

include(CPack)

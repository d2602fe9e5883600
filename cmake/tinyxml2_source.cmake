# TinyXML-2 compiled from its source into librehabcmg, for
# -DREHABCMG_TINYXML2_SOURCE=<folder holding tinyxml2.cpp and tinyxml2.h>
# (scripts/tinyxml2_source.sh fetches Debian's source package, tinyxml2, with
# Debian's patches). Debian ships TinyXML-2 only as a shared library; built
# this way the library needs only the C and C++ runtimes, which is what the
# Python wheel's copy must need.
#
# tinyxml2.cpp becomes a static, position-independent library with hidden
# visibility, and takes the name tinyxml2::tinyxml2 of the installed package's
# target, so that everything that links TinyXML-2 links it. tinyxml2.h marks
# its classes visibility("default"), which -fvisibility=hidden does not
# override, so whatever links the archive also drops its symbols from the
# dynamic symbol table (--exclude-libs): librehabcmg keeps exporting exactly the
# functions of its public header, and no TinyXML-2 symbol.
foreach(file tinyxml2.cpp tinyxml2.h)
  if(NOT EXISTS "${REHABCMG_TINYXML2_SOURCE}/${file}")
    message(FATAL_ERROR "REHABCMG_TINYXML2_SOURCE=${REHABCMG_TINYXML2_SOURCE} holds no ${file}: "
                        "name the folder of TinyXML-2's source (scripts/tinyxml2_source.sh DEST fetches it)")
  endif()
endforeach()
add_library(rehabcmg_tinyxml2 STATIC "${REHABCMG_TINYXML2_SOURCE}/tinyxml2.cpp")
set_target_properties(rehabcmg_tinyxml2 PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
# Its header as a system header: TinyXML-2's code is not held to this
# project's warnings.
target_include_directories(rehabcmg_tinyxml2 SYSTEM PUBLIC "${REHABCMG_TINYXML2_SOURCE}")
target_link_options(rehabcmg_tinyxml2 INTERFACE
  "LINKER:--exclude-libs,$<TARGET_FILE_NAME:rehabcmg_tinyxml2>")
add_library(tinyxml2::tinyxml2 ALIAS rehabcmg_tinyxml2)
message(STATUS "TinyXML-2 compiled into the library from ${REHABCMG_TINYXML2_SOURCE}")

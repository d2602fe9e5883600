# Checks that the shared library exports exactly the functions that the public
# header declares with REHABCMG_EXPORT. Run with -DLIBRARY=... -DHEADER=... -DNM=...
file(READ "${HEADER}" header)
string(REGEX MATCHALL "\nREHABCMG_EXPORT[^;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)\\(" declarations "${header}")
set(declared)
foreach(declaration IN LISTS declarations)
  string(REGEX REPLACE ".*[ *]([A-Za-z_][A-Za-z0-9_]*)\\($" "\\1" name "${declaration}")
  list(APPEND declared "${name}")
endforeach()
list(SORT declared)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exported)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT exported)

if(NOT declared STREQUAL exported)
  message(FATAL_ERROR "exported symbols differ from the header\n  header:  ${declared}\n  library: ${exported}")
endif()
message(STATUS "exports match the header: ${exported}")

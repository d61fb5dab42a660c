# Fails unless the bundle's dynamic symbol table defines exactly clap_entry and
# get_clap_entry. Run as: cmake -DNM=<nm> -DBUNDLE=<file.clap> -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${BUNDLE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${BUNDLE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ ]+)$")
    list(APPEND names ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL "clap_entry;get_clap_entry")
  message(FATAL_ERROR "unexpected exported symbols: ${names}")
endif()

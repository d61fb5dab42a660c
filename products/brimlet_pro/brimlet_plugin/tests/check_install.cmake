# Installs the build into a fresh HOME and checks that the bundle lands in ~/.clap, stripped
# (no symbol table left), still exporting its entry. Run as:
#   cmake -DBUILD_DIR=<build> -DBUNDLE_NAME=<file> -DHOME_DIR=<scratch> -DREADELF=<readelf>
#         -DNM=<nm> -DCHECK_EXPORTS=<check_exports.cmake> -P check_install.cmake
file(REMOVE_RECURSE "${HOME_DIR}")
file(MAKE_DIRECTORY "${HOME_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${HOME_DIR} --unset=DESTDIR
                        ${CMAKE_COMMAND} --install ${BUILD_DIR}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}${err}")
endif()
set(installed "${HOME_DIR}/.clap/${BUNDLE_NAME}")
if(NOT EXISTS "${installed}")
  message(FATAL_ERROR "nothing installed at ${installed}:\n${out}")
endif()
execute_process(COMMAND ${READELF} -S -W "${installed}" OUTPUT_VARIABLE sections
                RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR sections MATCHES "\\.symtab|\\.debug_")
  message(FATAL_ERROR "${installed} is not stripped")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DNM=${NM} -DBUNDLE=${installed} -P ${CHECK_EXPORTS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed bundle lost its entry:\n${out}${err}")
endif()
file(REMOVE_RECURSE "${HOME_DIR}")

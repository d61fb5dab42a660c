# Text files that a library carries as string constants (page scripts, built-in pages): the
# files stay the ones tools and tests read, and editing one re-runs the configure step that
# writes them into a C++ source. Each file F becomes `const std::string_view k_<F's name
# without extension>` in NAMESPACE; HEADER declares them.
#
#   brimlet_embedded_texts(<out variable> FILE_NAME <x.cpp> HEADER <module/src/x.h>
#                          NAMESPACE <ns> DELIMITER <raw-string delimiter> FILES <files...>)
#
# <out variable> receives the generated source's path, for the module's SOURCES.
function(brimlet_embedded_texts out_var)
  cmake_parse_arguments(ARG "" "FILE_NAME;HEADER;NAMESPACE;DELIMITER" "FILES" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_FILES})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FILE_NAME})
  set(body "// Generated when the build is configured; edit the files it names.\n")
  string(APPEND body "#include \"${ARG_HEADER}\"\n\nnamespace ${ARG_NAMESPACE} {\n")
  foreach(file ${ARG_FILES})
    get_filename_component(name ${file} NAME_WE)
    file(READ ${CMAKE_CURRENT_SOURCE_DIR}/${file} text)
    string(FIND "${text}" ")${ARG_DELIMITER}\"" clash)
    if(NOT clash EQUAL -1)
      message(FATAL_ERROR "${file} contains the raw-string delimiter )${ARG_DELIMITER}\"")
    endif()
    string(APPEND body "// ${file}\n")
    string(APPEND body "const std::string_view k_${name} = R\"${ARG_DELIMITER}(${text})${ARG_DELIMITER}\";\n")
  endforeach()
  string(APPEND body "}  // namespace ${ARG_NAMESPACE}\n")
  file(WRITE ${out}.tmp "${body}")
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()

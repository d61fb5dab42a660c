# Links one built file's bytes into a module, so that a plug-in carries a helper program
# inside itself and never reads a file beside itself.

# brimlet_embedded_file(<module>
#   HEADER <module/header.h>         the module's header that declares FUNCTION
#   FUNCTION <namespace::name>       defined as std::span<const uint8_t> <name>(): the bytes
#   FILE <file>                      the file (a generator expression may name a target's file)
#   DEPENDS <target>)                the target that makes the file
# Makes the library <module> whose one source is generated and pulls the file into the object
# with the assembler, as brimlet_embedded_zip does; the source names the file's SHA-256, so it
# is rebuilt whenever the file changes.
function(brimlet_embedded_file module)
  cmake_parse_arguments(F "" "HEADER;FUNCTION;FILE;DEPENDS" "" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${module}_embedded)
  set(source ${dir}/${module}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -DARCHIVE=${F_FILE} -DOUTPUT=${source} -DHEADER=${F_HEADER}
            -DFUNCTION=${F_FUNCTION} -DSYMBOL=${module}_bytes
            -P ${BRIMLET_EMBEDDED_ZIP_SOURCE_SCRIPT}
    DEPENDS ${F_DEPENDS} ${F_FILE} ${BRIMLET_EMBEDDED_ZIP_SOURCE_SCRIPT}
    COMMENT "Embedding ${module}"
    VERBATIM)
  brimlet_module(${module} SOURCES ${source} PUBLIC_DEPS base)
endfunction()

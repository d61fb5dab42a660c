# Packs files into one ZIP archive at build time and links the archive into a module, so that a
# plug-in carries its web files inside itself and never reads a file beside itself.

set(BRIMLET_EMBEDDED_ZIP_SOURCE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embedded_zip_source.cmake)

# brimlet_embedded_zip(<module>
#   HEADER <module/header.h>         the module's header that declares FUNCTION
#   FUNCTION <namespace::name>       defined as std::span<const uint8_t> <name>(): the archive
#   ENTRIES <name> <file> ...)       the archive's entries in order: name inside, file to read
# Makes the library <module> (a brimlet_module) whose one source is generated: the archive is
# written by zip-pack (tools/zip_pack) and pulled into the object by the assembler (.incbin;
# GCC 12 has no #embed). The archive is packed again whenever one of the files is written, but
# the archive and the source are replaced only when their bytes change, so files rewritten with
# the same content (npm ci rewrites every package file) rebuild nothing after them. A new or
# removed file changes the entry list, which the caller rebuilds at configure time.
function(brimlet_embedded_zip module)
  cmake_parse_arguments(Z "" "HEADER;FUNCTION" "ENTRIES" ${ARGN})
  if(NOT Z_HEADER OR NOT Z_FUNCTION OR NOT Z_ENTRIES)
    message(FATAL_ERROR "brimlet_embedded_zip(${module}) needs HEADER, FUNCTION and ENTRIES")
  endif()
  list(LENGTH Z_ENTRIES count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "brimlet_embedded_zip(${module}): ENTRIES must be name/file pairs")
  endif()

  set(list_text "")
  set(files "")
  set(at 0)
  while(at LESS count)
    list(GET Z_ENTRIES ${at} name)
    math(EXPR file_at "${at} + 1")
    list(GET Z_ENTRIES ${file_at} file)
    # A file below the build folder is made by the build itself, before the archive is packed.
    string(FIND "${file}" "${CMAKE_BINARY_DIR}/" in_build)
    if(NOT in_build EQUAL 0 AND NOT EXISTS ${file})
      message(FATAL_ERROR "brimlet_embedded_zip(${module}): ${name} is made from ${file}, "
                          "which does not exist")
    endif()
    string(APPEND list_text "${name}\t${file}\n")
    list(APPEND files ${file})
    math(EXPR at "${at} + 2")
  endwhile()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${module}_archive)
  set(entry_list ${dir}/entries.txt)
  set(archive ${dir}/${module}.zip)
  set(source ${dir}/${module}.cpp)
  # Written only when it changes, so that an unchanged list rebuilds nothing.
  file(CONFIGURE OUTPUT ${entry_list} CONTENT "${list_text}" @ONLY)
  add_custom_command(
    OUTPUT ${archive} ${source}
    COMMAND zip-pack ${archive} ${entry_list}
    COMMAND ${CMAKE_COMMAND} -DARCHIVE=${archive} -DOUTPUT=${source} -DHEADER=${Z_HEADER}
            -DFUNCTION=${Z_FUNCTION} -DSYMBOL=${module}_zip
            -P ${BRIMLET_EMBEDDED_ZIP_SOURCE_SCRIPT}
    DEPENDS zip-pack ${entry_list} ${files} ${BRIMLET_EMBEDDED_ZIP_SOURCE_SCRIPT}
    COMMENT "Packing ${module}.zip"
    VERBATIM)
  brimlet_module(${module} SOURCES ${source} PUBLIC_DEPS base)
  # The assembler reads the archive itself: rebuild the object whenever it changes (its time
  # stamp moves only with its bytes).
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS ${archive})
endfunction()

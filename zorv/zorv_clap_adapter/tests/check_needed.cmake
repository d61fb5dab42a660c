# Fails unless every shared library the bundle needs (the NEEDED entries of its dynamic
# section) is one that every Linux desktop has: the C library's own, GLib, zlib, libcurl 4 and
# XCB (the X11 client library under Xlib, for the editor's backdrop window).
# Anything else is linked statically or opened at run time with dlopen, so that the bundle
# loads on any distribution. Run as:
#   cmake -DREADELF=<readelf> -DBUNDLE=<file.clap> [-DSANITIZED=ON] -P check_needed.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed
  libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 librt.so.1 ld-linux-x86-64.so.2
  libglib-2.0.so.0 libgobject-2.0.so.0 libgio-2.0.so.0
  libz.so.1 libcurl.so.4 libxcb.so.1)
execute_process(COMMAND ${READELF} -d ${BUNDLE} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${BUNDLE}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${listing}")
if(NOT entries)
  message(FATAL_ERROR "no NEEDED entries in ${BUNDLE}: not a dynamic object?")
endif()
set(unexpected "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" soname "${entry}")
  # A sanitizer build carries the sanitizer's own runtime; release builds never do.
  if(SANITIZED AND soname MATCHES "^lib(asan|ubsan|tsan)\\.so\\.[0-9]+$")
    continue()
  endif()
  if(NOT soname IN_LIST allowed)
    list(APPEND unexpected ${soname})
  endif()
endforeach()
if(unexpected)
  message(FATAL_ERROR "${BUNDLE} needs libraries outside the allowed list: ${unexpected}")
endif()

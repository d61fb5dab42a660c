# Fails when the shared object OBJECT needs a GUI library: GTK, GDK, Xlib and xcb, WebKit,
# JavaScriptCore, libsoup or their drawing stack must be opened at run time, never linked.
execute_process(COMMAND readelf -d ${OBJECT} OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${OBJECT}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
foreach(line IN LISTS needed)
  if(line MATCHES "gtk|gdk|X11|xcb|webkit|javascriptcore|soup|cairo|pango|atk")
    message(FATAL_ERROR "${OBJECT} needs a GUI library: ${line}")
  endif()
endforeach()
message(STATUS "needed: ${needed}")

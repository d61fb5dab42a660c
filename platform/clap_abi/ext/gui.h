/* "clap.gui": embedding the editor in a host window, its size and resizing. */
#pragma once

#include "clap_abi/host.h"
#include "clap_abi/plugin.h"

CLAP_EXTERN_C_BEGIN

#define CLAP_EXT_GUI "clap.gui"

#define CLAP_WINDOW_API_WIN32 "win32"
#define CLAP_WINDOW_API_COCOA "cocoa"
#define CLAP_WINDOW_API_X11 "x11"
#define CLAP_WINDOW_API_WAYLAND "wayland"

typedef void* clap_hwnd;
typedef void* clap_nsview;
typedef unsigned long clap_xwnd;

typedef struct clap_window {
  const char* api;
  union {
    clap_nsview cocoa;
    clap_xwnd x11;
    clap_hwnd win32;
    void* ptr;
  };
} clap_window_t;

typedef struct clap_gui_resize_hints {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  uint32_t aspect_ratio_width;
  uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

typedef struct clap_plugin_gui {
  /* [main-thread] */
  bool(CLAP_ABI* is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  /* [main-thread] */
  bool(CLAP_ABI* get_preferred_api)(const clap_plugin_t* plugin, const char** api,
                                    bool* is_floating);
  /* [main-thread] */
  bool(CLAP_ABI* create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
  /* [main-thread] */
  void(CLAP_ABI* destroy)(const clap_plugin_t* plugin);
  /* [main-thread] */
  bool(CLAP_ABI* set_scale)(const clap_plugin_t* plugin, double scale);
  /* [main-thread] */
  bool(CLAP_ABI* get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
  /* [main-thread] */
  bool(CLAP_ABI* can_resize)(const clap_plugin_t* plugin);
  /* [main-thread] */
  bool(CLAP_ABI* get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
  /* [main-thread] */
  bool(CLAP_ABI* adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
  /* [main-thread] */
  bool(CLAP_ABI* set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
  /* [main-thread] */
  bool(CLAP_ABI* set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
  /* [main-thread] */
  bool(CLAP_ABI* set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
  /* [main-thread] */
  void(CLAP_ABI* suggest_title)(const clap_plugin_t* plugin, const char* title);
  /* [main-thread] */
  bool(CLAP_ABI* show)(const clap_plugin_t* plugin);
  /* [main-thread] */
  bool(CLAP_ABI* hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui {
  /* [thread-safe & !floating] */
  void(CLAP_ABI* resize_hints_changed)(const clap_host_t* host);
  /* [thread-safe & !floating] */
  bool(CLAP_ABI* request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
  /* [thread-safe] */
  bool(CLAP_ABI* request_show)(const clap_host_t* host);
  /* [thread-safe] */
  bool(CLAP_ABI* request_hide)(const clap_host_t* host);
  /* [thread-safe] The floating window was closed, or the connection to the GUI lost. */
  void(CLAP_ABI* closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

CLAP_ABI_PIN_SIZE(clap_window_t, 16);
CLAP_ABI_PIN_OFFSET(clap_window_t, api, 0);
CLAP_ABI_PIN_OFFSET(clap_window_t, cocoa, 8);
CLAP_ABI_PIN_OFFSET(clap_window_t, x11, 8);

CLAP_ABI_PIN_SIZE(clap_gui_resize_hints_t, 12);
CLAP_ABI_PIN_OFFSET(clap_gui_resize_hints_t, can_resize_horizontally, 0);
CLAP_ABI_PIN_OFFSET(clap_gui_resize_hints_t, can_resize_vertically, 1);
CLAP_ABI_PIN_OFFSET(clap_gui_resize_hints_t, preserve_aspect_ratio, 2);
CLAP_ABI_PIN_OFFSET(clap_gui_resize_hints_t, aspect_ratio_width, 4);
CLAP_ABI_PIN_OFFSET(clap_gui_resize_hints_t, aspect_ratio_height, 8);

CLAP_ABI_PIN_SIZE(clap_plugin_gui_t, 120);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, is_api_supported, 0);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, get_preferred_api, 8);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, create, 16);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, destroy, 24);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, set_scale, 32);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, get_size, 40);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, can_resize, 48);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, get_resize_hints, 56);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, adjust_size, 64);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, set_size, 72);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, set_parent, 80);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, set_transient, 88);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, suggest_title, 96);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, show, 104);
CLAP_ABI_PIN_OFFSET(clap_plugin_gui_t, hide, 112);

CLAP_ABI_PIN_SIZE(clap_host_gui_t, 40);
CLAP_ABI_PIN_OFFSET(clap_host_gui_t, resize_hints_changed, 0);
CLAP_ABI_PIN_OFFSET(clap_host_gui_t, request_resize, 8);
CLAP_ABI_PIN_OFFSET(clap_host_gui_t, request_show, 16);
CLAP_ABI_PIN_OFFSET(clap_host_gui_t, request_hide, 24);
CLAP_ABI_PIN_OFFSET(clap_host_gui_t, closed, 32);

CLAP_EXTERN_C_END

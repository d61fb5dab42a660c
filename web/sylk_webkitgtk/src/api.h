// The GTK, GDK, Pango, fontconfig, FreeType, Xlib, WebKitGTK, JavaScriptCore and libsoup
// functions the backend calls, resolved at run time from libraries it opens itself, so that the
// bundle never links them and still loads and processes audio where they are missing. The
// function types come from the development headers; nothing here is called before `open_api`
// succeeded. Main thread.
#pragma once

// The host's headers first: Xlib's macros (KeyPress, BadRequest, Status...) would rewrite them.
#include <string>

#include "base/result.h"
#include "sylk/backend.h"
#include "sylk/x11_input.h"
#include "sylk_webkitgtk/webkitgtk_backend.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <webkit2/webkit2.h>

// Xlib's macros of these names would rewrite the base library's Status and plain words of the
// code that follows.
#undef Status
#undef None
#undef Bool
#undef True
#undef False
#undef Success

// Every foreign function the backend calls. GLib, GObject and GIO are linked as usual (every
// Linux desktop has them, and the run loop needs GLib anyway).
#define SYLK_WEBKITGTK_FUNCTIONS(X)                                                          \
  /* GDK and GTK */                                                                          \
  X(gdk_set_allowed_backends)                                                                \
  X(gtk_disable_setlocale)                                                                   \
  X(gtk_init_check)                                                                          \
  X(gdk_display_get_default)                                                                 \
  X(gdk_x11_display_get_type)                                                                \
  X(gdk_x11_display_get_xdisplay)                                                            \
  X(gdk_x11_display_error_trap_push)                                                         \
  X(gdk_x11_display_error_trap_pop)                                                          \
  X(gdk_x11_window_get_xid)                                                                  \
  X(gdk_get_default_root_window)                                                             \
  X(gdk_window_get_scale_factor)                                                             \
  X(gdk_keymap_get_for_display)                                                              \
  X(gdk_keymap_translate_keyboard_state)                                                     \
  X(gdk_event_copy)                                                                          \
  X(gdk_event_free)                                                                          \
  X(gdk_display_flush)                                                                       \
  X(gdk_display_sync)                                                                        \
  X(gdk_cursor_new_from_name)                                                                \
  X(gdk_cursor_new_for_display)                                                              \
  X(gdk_cursor_get_cursor_type)                                                              \
  X(gdk_window_set_cursor)                                                                   \
  X(gdk_window_get_cursor)                                                                   \
  X(gtk_window_new)                                                                          \
  X(gtk_css_provider_new)                                                                    \
  X(gtk_css_provider_load_from_data)                                                         \
  X(gtk_widget_get_style_context)                                                            \
  X(gtk_style_context_add_provider)                                                          \
  X(gtk_window_move)                                                                         \
  X(gtk_window_resize)                                                                       \
  X(gtk_window_set_default_size)                                                             \
  X(gtk_window_set_resizable)                                                                \
  X(gtk_widget_set_size_request)                                                             \
  X(gtk_container_add)                                                                       \
  X(gtk_widget_realize)                                                                      \
  X(gtk_widget_get_window)                                                                   \
  X(gtk_widget_show)                                                                         \
  X(gtk_widget_show_all)                                                                     \
  X(gtk_widget_hide)                                                                         \
  X(gtk_widget_destroy)                                                                      \
  X(gtk_widget_grab_focus)                                                                   \
  X(gtk_widget_has_focus)                                                                    \
  X(gtk_widget_get_mapped)                                                                   \
  X(gtk_widget_event)                                                                        \
  X(gtk_main_do_event)                                                                       \
  X(gtk_drag_get_data)                                                                       \
  X(gtk_drag_finish)                                                                         \
  X(gtk_selection_data_get_target)                                                           \
  X(gtk_selection_data_get_uris)                                                             \
  X(gdk_drag_status)                                                                         \
  X(gdk_atom_intern_static_string)                                                           \
  X(gtk_page_setup_new)                                                                      \
  X(gtk_page_setup_set_top_margin)                                                           \
  X(gtk_page_setup_set_right_margin)                                                         \
  X(gtk_page_setup_set_bottom_margin)                                                        \
  X(gtk_page_setup_set_left_margin)                                                          \
  X(gtk_menu_new)                                                                            \
  X(gtk_menu_item_new_with_mnemonic)                                                         \
  X(gtk_menu_shell_append)                                                                   \
  X(gtk_menu_popup_at_rect)                                                                  \
  X(gtk_menu_shell_select_first)                                                             \
  X(gtk_menu_set_reserve_toggle_size)                                                        \
  X(gtk_style_context_get_state)                                                             \
  X(gtk_style_context_get_padding)                                                           \
  X(gtk_style_context_get_border)                                                            \
  X(gtk_style_context_get_margin)                                                            \
  X(gtk_style_context_get)                                                                   \
  X(gtk_window_list_toplevels)                                                               \
  X(gtk_window_get_attached_to)                                                              \
  X(gdk_event_new)                                                                           \
  X(gdk_event_set_device)                                                                    \
  X(gdk_display_get_default_seat)                                                            \
  X(gdk_seat_get_keyboard)                                                                   \
  X(gdk_keymap_get_entries_for_keyval)                                                       \
  X(gtk_widget_set_sensitive)                                                                \
  X(gtk_widget_get_preferred_size)                                                           \
  X(gtk_widget_get_allocated_width)                                                          \
  X(gtk_widget_get_allocated_height)                                                         \
  X(gdk_event_get_coords)                                                                    \
  /* Xlib, on GDK's own connection */                                                        \
  X(XReparentWindow)                                                                         \
  X(XGetWindowAttributes)                                                                    \
  X(XSetInputFocus)                                                                          \
  X(XSendEvent)                                                                              \
  X(XFlush)                                                                                  \
  X(XQueryPointer)                                                                           \
  X(XSetErrorHandler)                                                                        \
  X(XGetErrorText)                                                                           \
  X(XQueryTree)                                                                              \
  X(XTranslateCoordinates)                                                                   \
  X(XFree)                                                                                   \
  /* Pango, fontconfig and FreeType, which GTK brings along */                               \
  X(pango_cairo_font_map_get_default)                                                        \
  X(pango_fc_font_map_get_type)                                                              \
  X(pango_fc_font_map_config_changed)                                                        \
  X(FcConfigAppFontAddFile)                                                                  \
  X(FT_Init_FreeType)                                                                        \
  X(FT_Done_FreeType)                                                                        \
  X(FT_New_Memory_Face)                                                                      \
  X(FT_Done_Face)                                                                            \
  X(FT_Load_Sfnt_Table)                                                                      \
  /* WebKitGTK */                                                                            \
  X(webkit_get_major_version)                                                                \
  X(webkit_get_minor_version)                                                                \
  X(webkit_get_micro_version)                                                                \
  X(webkit_website_data_manager_new)                                                         \
  X(webkit_website_data_manager_new_ephemeral)                                               \
  X(webkit_website_data_manager_clear)                                                       \
  X(webkit_website_data_manager_get_cookie_manager)                                          \
  X(webkit_web_context_new_with_website_data_manager)                                        \
  X(webkit_web_context_register_uri_scheme)                                                  \
  X(webkit_web_context_get_security_manager)                                                 \
  X(webkit_security_manager_register_uri_scheme_as_secure)                                   \
  X(webkit_security_manager_register_uri_scheme_as_cors_enabled)                             \
  X(webkit_user_content_manager_new)                                                         \
  X(webkit_user_content_manager_register_script_message_handler)                             \
  X(webkit_user_content_manager_unregister_script_message_handler)                           \
  X(webkit_user_content_manager_add_script)                                                  \
  X(webkit_user_script_new)                                                                  \
  X(webkit_user_script_new_for_world)                                                        \
  X(webkit_user_script_unref)                                                                \
  X(webkit_javascript_result_get_js_value)                                                   \
  X(webkit_web_view_get_type)                                                                \
  X(webkit_web_view_get_settings)                                                            \
  X(webkit_web_view_set_background_color)                                                    \
  X(webkit_web_view_load_request)                                                            \
  X(webkit_web_view_load_html)                                                               \
  X(webkit_web_view_reload)                                                                  \
  X(webkit_web_view_evaluate_javascript)                                                     \
  X(webkit_web_view_evaluate_javascript_finish)                                              \
  X(webkit_web_view_get_uri)                                                                 \
  X(webkit_web_view_get_title)                                                               \
  X(webkit_web_view_set_zoom_level)                                                          \
  X(webkit_web_view_execute_editing_command)                                                 \
  X(webkit_context_menu_get_items)                                                           \
  X(webkit_web_view_get_zoom_level)                                                          \
  X(webkit_context_menu_item_get_stock_action)                                               \
  X(webkit_context_menu_item_get_gaction)                                                    \
  X(webkit_hit_test_result_context_is_editable)                                              \
  X(webkit_web_view_get_inspector)                                                           \
  X(webkit_web_view_get_window_properties)                                                   \
  X(webkit_web_view_new_with_related_view)                                                   \
  X(webkit_window_properties_get_geometry)                                                   \
  X(webkit_window_properties_get_resizable)                                                  \
  X(webkit_web_inspector_show)                                                               \
  X(webkit_web_inspector_close)                                                              \
  X(webkit_print_operation_new)                                                              \
  X(webkit_print_operation_set_page_setup)                                                   \
  X(webkit_print_operation_run_dialog)                                                       \
  X(webkit_uri_request_new)                                                                  \
  X(webkit_uri_request_get_uri)                                                              \
  X(webkit_uri_request_get_http_headers)                                                     \
  X(webkit_uri_scheme_request_get_uri)                                                       \
  X(webkit_uri_scheme_request_get_http_method)                                               \
  X(webkit_uri_scheme_request_get_http_headers)                                              \
  X(webkit_uri_scheme_request_get_http_body)                                                 \
  X(webkit_uri_scheme_request_finish_with_response)                                          \
  X(webkit_uri_scheme_request_finish_error)                                                  \
  X(webkit_uri_scheme_response_new)                                                          \
  X(webkit_uri_scheme_response_set_status)                                                   \
  X(webkit_uri_scheme_response_set_content_type)                                             \
  X(webkit_uri_scheme_response_set_http_headers)                                             \
  X(webkit_navigation_policy_decision_get_navigation_action)                                 \
  X(webkit_navigation_action_get_request)                                                    \
  X(webkit_navigation_action_is_user_gesture)                                                \
  X(webkit_response_policy_decision_is_mime_type_supported)                                  \
  X(webkit_policy_decision_use)                                                              \
  X(webkit_policy_decision_ignore)                                                           \
  X(webkit_policy_decision_download)                                                         \
  X(webkit_user_media_permission_request_get_type)                                           \
  X(webkit_permission_request_allow)                                                         \
  X(webkit_permission_request_deny)                                                          \
  X(webkit_download_get_request)                                                             \
  X(webkit_download_set_destination)                                                         \
  X(webkit_download_cancel)                                                                  \
  X(webkit_cookie_manager_get_all_cookies)                                                   \
  X(webkit_cookie_manager_get_all_cookies_finish)                                            \
  X(webkit_cookie_manager_add_cookie)                                                        \
  X(webkit_cookie_manager_add_cookie_finish)                                                 \
  X(webkit_cookie_manager_delete_cookie)                                                     \
  X(webkit_cookie_manager_delete_cookie_finish)                                              \
  /* JavaScriptCore and libsoup, which WebKitGTK brings along */                             \
  X(jsc_value_is_string)                                                                     \
  X(jsc_value_to_string)                                                                     \
  X(jsc_value_is_boolean)                                                                    \
  X(jsc_value_to_boolean)                                                                    \
  X(soup_message_headers_new)                                                                \
  X(soup_message_headers_append)                                                             \
  X(soup_message_headers_foreach)                                                            \
  X(soup_cookie_new)                                                                         \
  X(soup_cookie_free)                                                                        \
  X(soup_cookie_get_name)                                                                    \
  X(soup_cookie_get_value)                                                                   \
  X(soup_cookie_get_domain)                                                                  \
  X(soup_cookie_get_path)                                                                    \
  X(soup_cookie_get_expires)                                                                 \
  X(soup_cookie_get_secure)                                                                  \
  X(soup_cookie_get_http_only)                                                               \
  X(soup_cookie_get_same_site_policy)                                                        \
  X(soup_cookie_set_expires)                                                                 \
  X(soup_cookie_set_secure)                                                                  \
  X(soup_cookie_set_http_only)                                                               \
  X(soup_cookie_set_same_site_policy)

namespace sylk_webkitgtk {

struct Api {
#define SYLK_WEBKITGTK_DECLARE(name) decltype(&::name) name = nullptr;
  SYLK_WEBKITGTK_FUNCTIONS(SYLK_WEBKITGTK_DECLARE)
#undef SYLK_WEBKITGTK_DECLARE
};

// Opens the libraries named (with RTLD_NODELETE, never closed: GTK and WebKit keep threads,
// sources and type registrations that outlive any one view) and resolves every function, once
// per set of names in the process. The error names the library or function that is missing.
base::Result<const Api*, std::string> open_api(const LibraryNames& names);

}  // namespace sylk_webkitgtk

#include "sylk_webkitgtk/src/toolkit_fonts.h"

#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorv_log/log.h"

namespace sylk_webkitgtk {
namespace {

constexpr const char* kLogTarget = "sylk_webkitgtk::fonts";

// The font as a plain TrueType or OpenType file. Pages load WOFF and WOFF2, which FreeType
// unpacks but HarfBuzz, with which the toolkit shapes its text, does not read: a face in
// either would be found for the text and then draw every glyph as missing. FreeType hands out
// the unpacked file whole (table tag 0).
std::optional<std::vector<uint8_t>> plain_font_file(const Api& api, std::span<const uint8_t> bytes) {
  FT_Library library = nullptr;
  if (api.FT_Init_FreeType(&library) != 0) return std::nullopt;
  std::optional<std::vector<uint8_t>> file;
  FT_Face face = nullptr;
  if (api.FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) ==
      0) {
    FT_ULong length = 0;
    if (api.FT_Load_Sfnt_Table(face, 0, 0, nullptr, &length) == 0 && length > 0) {
      std::vector<uint8_t> whole(length);
      if (api.FT_Load_Sfnt_Table(face, 0, 0, whole.data(), &length) == 0) {
        whole.resize(length);
        file = std::move(whole);
      }
    }
    api.FT_Done_Face(face);
  }
  api.FT_Done_FreeType(library);
  return file;
}

// A face on its way: the bytes the page got, and the plain file once unpacked.
struct Unpacking {
  const Api* api;
  std::vector<uint8_t> bytes;
  std::optional<std::vector<uint8_t>> file;
};

bool write_all(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

// Adds a plain font file to fontconfig for this process and has the toolkit's font map look
// again. Main thread.
void register_font(const Api& api, std::span<const uint8_t> file) {
  // Fontconfig reads fonts from files: this one goes into a file in memory of this process,
  // named through its descriptor, which stays open for as long as the process runs.
  const int fd = ::memfd_create("page-font", MFD_CLOEXEC);
  if (fd < 0) return;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (!write_all(fd, file) ||
      !api.FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
    ::close(fd);
    return;
  }
  // The toolkit's font map lists the fonts once and keeps the list: it has to look again.
  PangoFontMap* map = api.pango_cairo_font_map_get_default();
  if (map != nullptr && g_type_check_instance_is_a(reinterpret_cast<GTypeInstance*>(map),
                                                   api.pango_fc_font_map_get_type())) {
    api.pango_fc_font_map_config_changed(reinterpret_cast<PangoFcFontMap*>(map));
  }
}

void unpack(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* unpacking = static_cast<Unpacking*>(data);
  unpacking->file = plain_font_file(*unpacking->api, unpacking->bytes);
  g_task_return_boolean(task, unpacking->file.has_value());
}

void on_unpacked(GObject*, GAsyncResult* result, gpointer) {
  auto* unpacking = static_cast<Unpacking*>(g_task_get_task_data(G_TASK(result)));
  if (unpacking->file) {
    register_font(*unpacking->api, *unpacking->file);
  } else {
    ZLOG_DEBUG(kLogTarget, "a font of the page ({} bytes) is none FreeType reads",
               unpacking->bytes.size());
  }
}

}  // namespace

bool is_font_response(const sylk::SchemeResponse& response) {
  if (response.status != 200) return false;
  for (const sylk::HttpHeader& header : response.headers) {
    if (header.name == "content-type") return std::string_view(header.value).starts_with("font/");
  }
  return false;
}

void add_toolkit_font(const Api& api, std::span<const uint8_t> bytes) {
  // The page's faces come again with every load of the page; each is added once.
  static std::set<std::pair<size_t, size_t>> offered;
  const std::pair<size_t, size_t> key{
      std::hash<std::string_view>{}(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
      bytes.size()};
  if (!offered.insert(key).second) return;
  GTask* task = g_task_new(nullptr, nullptr, &on_unpacked, nullptr);
  g_task_set_task_data(task, new Unpacking{&api, {bytes.begin(), bytes.end()}, std::nullopt},
                       [](gpointer data) { delete static_cast<Unpacking*>(data); });
  g_task_run_in_thread(task, &unpack);
  g_object_unref(task);
}

}  // namespace sylk_webkitgtk

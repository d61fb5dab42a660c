// guide-pages TEMPLATE OUTPUT_FOLDER TABLE...: writes one page per text table, named after the
// table ("de.txt" gives "de.html"). A page is rewritten only when its bytes change, so that an
// unchanged guide leaves everything built from it alone; it is written beside its place and
// renamed over it, so an interrupted build never leaves half a page.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "guide_pages/guide_pages.h"

namespace {

namespace fs = std::filesystem;

int fail(std::string_view text) {
  fmt::print(stderr, "guide-pages: {}\n", text);
  return 1;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool write_if_changed(const fs::path& path, const std::string& bytes) {
  if (read_file(path) == bytes) return true;
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(partial, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return fail("usage: guide-pages TEMPLATE OUTPUT_FOLDER TABLE...");
  const fs::path template_path = argv[1];
  const fs::path output = argv[2];
  const auto page_template = read_file(template_path);
  if (!page_template) {
    return fail(fmt::format("cannot read {}: {}", template_path.string(), std::strerror(errno)));
  }
  std::error_code ec;
  fs::create_directories(output, ec);
  if (ec) return fail(fmt::format("cannot create {}: {}", output.string(), ec.message()));
  for (int i = 3; i < argc; ++i) {
    const fs::path table_path = argv[i];
    const std::string source = table_path.filename().string();
    const auto content = read_file(table_path);
    if (!content) {
      return fail(fmt::format("cannot read {}: {}", table_path.string(), std::strerror(errno)));
    }
    auto table = guide_pages::parse_text_table(*content, source);
    if (!table.ok()) return fail(table.error().message);
    const std::string language = table_path.stem().string();
    auto page = guide_pages::fill_page(*page_template, *table, language, source);
    if (!page.ok()) return fail(page.error().message);
    const fs::path target = output / (language + ".html");
    if (!write_if_changed(target, *page)) return fail(fmt::format("cannot write {}", target.string()));
  }
  return 0;
}

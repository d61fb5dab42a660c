#include "quorvane_help_document/help_document.h"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <utility>

#include "base/emptied_at_unload.h"
#include "base/no_destroy.h"
#include "base/utf8.h"
#include "quorvane_help_document/content_key.h"
#include "quorvane_help_document/jump_page.h"
#include "quorvane_help_document/page_language.h"
#include "quorvane_help_document/write_if_changed.h"
#include "user_dirs/user_dirs.h"

namespace quorvane_help_document {
namespace fs = std::filesystem;
namespace {

HelpDocumentError file_error(const fs::path& path, std::error_code code) {
  return HelpDocumentError{code, fmt::format("{}: {}", path.string(), code.message())};
}

base::Status<HelpDocumentError> write_file(const fs::path& path, std::string_view bytes) {
  if (auto written = write_if_changed(path, bytes); !written.ok()) {
    return base::err(file_error(path, written.error()));
  }
  return base::ok_status<HelpDocumentError>();
}

// The content keys worked out so far, by the table's place and length: a document's table is
// a static value. Kept through the process's exit (a help job may still be writing the guide
// then), and emptied at the code's last unload.
struct Keys {
  std::mutex mutex;
  std::map<std::pair<const HelpFile*, size_t>, std::string> by_table;
};

Keys& known_keys() {
  static base::NoDestroy<Keys> keys;
  static base::EmptiedAtUnload at_unload(
      "help document content keys",
      [] {
        std::lock_guard lock(keys.get().mutex);
        keys.get().by_table.clear();
      },
      [] {
        std::lock_guard lock(keys.get().mutex);
        return keys.get().by_table.size();
      });
  return keys.get();
}

}  // namespace

base::Result<fs::path, HelpDocumentError> EmbeddedHelpDocument::materialize_target(
    std::string_view page, const std::optional<HelpSection>& section) const {
  auto folder = write_guide();
  if (!folder.ok()) return base::err(std::move(folder).error());
  return write_target(*folder, page, section);
}

base::Result<fs::path, HelpDocumentError> EmbeddedHelpDocument::write_guide() const {
  auto temp = user_dirs::per_user_temp_dir();
  if (!temp.ok()) return base::err(HelpDocumentError{{}, std::move(temp).error()});
  const fs::path folder =
      *temp / user_dirs::kMakerFolderName / fs::path(folder_name) / "help" / content_key();
  for (const HelpFile& file : files) {
    BASE_TRY(write_file(folder / fs::path(file.name), file.bytes));
  }
  return folder;
}

base::Result<fs::path, HelpDocumentError> EmbeddedHelpDocument::write_target(
    const fs::path& folder, std::string_view page,
    const std::optional<HelpSection>& section) const {
  if (!section) return folder / fs::path(page);
  const fs::path jump = folder / jump_page_name(page, *section);
  BASE_TRY(write_file(jump, jump_page_text(page, *section)));
  return jump;
}

std::string EmbeddedHelpDocument::content_key() const {
  Keys& keys = known_keys();
  std::lock_guard lock(keys.mutex);
  auto [at, added] = keys.by_table.try_emplace({files.data(), files.size()});
  if (added) at->second = quorvane_help_document::content_key(files);
  return at->second;
}

const HelpFile* EmbeddedHelpDocument::find(std::string_view name) const {
  for (const HelpFile& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

bool EmbeddedHelpDocument::has_section(std::string_view page, const HelpSection& section) const {
  const HelpFile* file = find(page);
  if (file == nullptr || !base::is_valid_utf8(file->bytes)) return false;
  return file->bytes.find(fmt::format("id=\"{}\"", section.id())) != std::string_view::npos;
}

std::vector<std::string> EmbeddedHelpDocument::missing_references() const {
  constexpr std::string_view kAssetReference = "\"./assets/";
  std::vector<std::string> problems;
  for (std::string_view code : kLanguageCodes) {
    const std::string_view page = file_name(code);
    const HelpFile* file = find(page);
    if (file == nullptr) {
      problems.push_back(fmt::format("{}: (guide itself)", page));
      continue;
    }
    if (!base::is_valid_utf8(file->bytes)) {
      problems.push_back(fmt::format("{}: (not UTF-8)", page));
      continue;
    }
    const std::string_view text = file->bytes;
    for (size_t at = text.find(kAssetReference); at != std::string_view::npos;
         at = text.find(kAssetReference, at + 1)) {
      // From after "./" up to the closing quote (or the end of an unclosed attribute).
      const size_t start = at + 3;
      const size_t end = text.find('"', start);
      const std::string_view asset = text.substr(start, end == std::string_view::npos ? end : end - start);
      if (find(asset) == nullptr) problems.push_back(fmt::format("{}: {}", page, asset));
    }
  }
  return problems;
}

}  // namespace quorvane_help_document

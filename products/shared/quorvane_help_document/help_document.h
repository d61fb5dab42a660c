// A user guide carried inside the plug-in: HTML pages in six languages with their style sheet,
// script, picture and fonts, written on request into a folder of the user's temporary folder
// and opened from there. The document is a static value; writing it out is blocking file I/O
// for a worker thread and takes no lock (overlapping calls write identical bytes).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.h"
#include "quorvane_help_document/help_file.h"
#include "quorvane_help_document/help_section.h"

namespace quorvane_help_document {

// Why the guide could not be written: the system's error, and a text naming the file or folder
// it concerned ("<path>: <reason>"). `code` is empty when no temporary folder could be found.
struct HelpDocumentError {
  std::error_code code;
  std::string message;
};

struct EmbeddedHelpDocument {
  // The product's folder name below <temporary folder>/Quorvane, e.g. "Brimlet Pro".
  std::string_view folder_name;
  std::span<const HelpFile> files;

  // write_guide, then write_target in the guide's folder.
  base::Result<std::filesystem::path, HelpDocumentError> materialize_target(
      std::string_view page, const std::optional<HelpSection>& section) const;

  // Writes every file that differs into <temporary folder>/Quorvane/<folder_name>/help/<content
  // key>/ and answers that folder. Stops at the first failure; files written before it stay.
  // Comparing a file reads it piece by piece: checking the guide holds no copy of it.
  base::Result<std::filesystem::path, HelpDocumentError> write_guide() const;

  // The file to open in the guide's `folder`: `page` itself (a name from file_name; not
  // checked against the table), or, with a section, a jump page beside it that redirects to
  // "./<page>#<section>", written when it differs.
  base::Result<std::filesystem::path, HelpDocumentError> write_target(
      const std::filesystem::path& folder, std::string_view page,
      const std::optional<HelpSection>& section) const;

  // The content key of the table, worked out once while the code is loaded: the table never
  // changes, and hashing its megabytes for every request would cost as much as checking the
  // files.
  std::string content_key() const;

  // Whether `page` is in the table, is valid UTF-8 and contains `id="<section>"`.
  bool has_section(std::string_view page, const HelpSection& section) const;

  // What keeps the guide from being complete, one text per problem, in language order
  // (en, ja, de, fr, es, zh-Hans): "<page>: (guide itself)" for a missing page, "<page>: (not
  // UTF-8)", and "<page>: <asset path>" for each "./assets/…" reference without a file. Empty
  // for a complete guide.
  std::vector<std::string> missing_references() const;

  // The file of the table with exactly this name, or none.
  const HelpFile* find(std::string_view name) const;
};

}  // namespace quorvane_help_document

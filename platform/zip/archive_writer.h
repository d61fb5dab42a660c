// Writes a ZIP archive to a file as its entries come: each entry deflated at zlib's default
// level, dated 1980-01-01 00:00 (so equal content gives equal archives), marked as a plain
// Unix file (0644) whatever the source's permissions, and without ZIP64 records. One owner, one thread at a time; blocks on file I/O.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"
#include "zip/error.h"

namespace zip {

class ArchiveWriter {
 public:
  // Creates the file (truncating an existing one) with mode 0666 before the umask.
  static base::Result<ArchiveWriter, Error> create(const std::filesystem::path& path);

  ArchiveWriter(ArchiveWriter&&) noexcept;
  ArchiveWriter& operator=(ArchiveWriter&&) noexcept;
  // Closes the file; an unfinished archive stays as far as it was written.
  ~ArchiveWriter();

  // Ends the entry being written and starts the next. DuplicateName for a name already in
  // the archive; TooLarge past 65,535 entries or a 4 GiB archive.
  base::Status<Error> start_entry(std::string_view name);
  // Appends to the current entry's content. TooLarge past 4 GiB of content.
  base::Status<Error> write(std::span<const uint8_t> bytes);
  base::Status<Error> write(std::string_view bytes);
  // Ends the last entry, writes the central directory and closes the file.
  base::Status<Error> finish();

  struct State;

 private:
  explicit ArchiveWriter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace zip

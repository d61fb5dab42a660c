// The one error of the ZIP reader and writer: a kind that callers branch on and a text that
// describes the failure for people (it ends up in HTTP error bodies and support-file errors).
// Plain data; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace zip {

enum class ErrorKind : uint8_t {
  // No entry at that position or with that name.
  NotFound,
  // The bytes are not a ZIP archive, or its records contradict each other.
  Malformed,
  // A valid archive using something this module does not do (ZIP64, several disks,
  // encryption, a compression method other than stored and deflate).
  Unsupported,
  // A size beyond what the module accepts (an entry over kMaxEntrySize when read; more than
  // the format holds without ZIP64 when written).
  TooLarge,
  // An entry's data is damaged: it does not inflate to its recorded size or fails its CRC-32.
  Corrupt,
  // The writer was given a name it has already written.
  DuplicateName,
  // A writer call out of order (data before any entry, anything after finish or a failure).
  InvalidState,
  // The system refused a file operation; the message carries its text.
  Io,
};

struct Error {
  ErrorKind kind;
  std::string message;
};

}  // namespace zip

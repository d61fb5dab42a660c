// Reading a JSON text value by value, without building a document: for texts whose arrays
// may hold millions of elements, where a Value per element would cost dozens of times the
// text. The whole text is checked first (with parse()'s errors), so the walk itself never
// meets a syntax error. Values handed out carry no positions. One thread per reader.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/error.h"
#include "json/parse.h"
#include "json/value.h"

namespace json {

namespace detail {
class Parser;
}  // namespace detail

class PullReader {
 public:
  // The reader at the start of `text`, or the error parse() would give for it. `text` must
  // outlive the reader.
  static base::Result<PullReader, Error> open(std::string_view text,
                                              const ParseOptions& options = {});
  PullReader(PullReader&&) noexcept;
  PullReader& operator=(PullReader&&) noexcept;
  ~PullReader();

  // Back to the start of the text, to read it once more.
  void rewind();

  // The kind of the value at the reader.
  Kind peek();
  // Takes the value at the reader: a scalar in full, an array or an object empty (its
  // contents passed over), which is all an error message names of it.
  Value shallow();
  // Passes over the value at the reader.
  void skip() { (void)shallow(); }

  // Steps into the array at the reader. Then each next_element() answers true with the reader
  // at the next element, which the caller takes, or false after the closing bracket.
  void enter_array();
  bool next_element();
  // Steps into the object at the reader. Then each next_member() answers true with the next
  // key in `key` and the reader at its value, which the caller takes, or false after the
  // closing brace.
  void enter_object();
  bool next_member(std::string& key);

 private:
  PullReader(std::string_view text, const ParseOptions& options);

  std::string_view text_;
  ParseOptions options_;
  std::unique_ptr<detail::Parser> parser_;
  size_t depth_ = 0;  // containers entered and not yet left
};

}  // namespace json

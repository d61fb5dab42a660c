#include "json/pull_reader.h"

#include "json/src/parser.h"

namespace json {

base::Result<PullReader, Error> PullReader::open(std::string_view text,
                                                 const ParseOptions& options) {
  BASE_TRY(validate(text, options));
  return PullReader(text, options);
}

PullReader::PullReader(std::string_view text, const ParseOptions& options)
    : text_(text), options_(options) {
  options_.positions = false;
  rewind();
}

PullReader::PullReader(PullReader&&) noexcept = default;
PullReader& PullReader::operator=(PullReader&&) noexcept = default;
PullReader::~PullReader() = default;

void PullReader::rewind() {
  parser_ = std::make_unique<detail::Parser>(text_, options_, /*keep=*/false);
  depth_ = 0;
}

Kind PullReader::peek() {
  switch (parser_->peek_char()) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default: return Kind::Number;
  }
}

Value PullReader::shallow() {
  Value value;
  // Cannot fail: the text was checked whole with the same limits.
  (void)parser_->read_value(value, depth_);
  return value;
}

void PullReader::enter_array() {
  parser_->consume('[');
  ++depth_;
}

bool PullReader::next_element() {
  const char c = parser_->peek_char();
  if (c == ']' || c == '\0') {
    parser_->consume(']');
    --depth_;
    return false;
  }
  parser_->consume(',');
  return true;
}

void PullReader::enter_object() {
  parser_->consume('{');
  ++depth_;
}

bool PullReader::next_member(std::string& key) {
  const char c = parser_->peek_char();
  if (c == '}' || c == '\0') {
    parser_->consume('}');
    --depth_;
    return false;
  }
  parser_->consume(',');
  key.clear();
  (void)parser_->read_string(key);
  parser_->consume(':');
  return true;
}

}  // namespace json

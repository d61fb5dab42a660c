#include "json/parse.h"

#include "json/src/parser.h"

namespace json {

using detail::Parser;

base::Result<Value, Error> parse(std::string_view text, const ParseOptions& options) {
  Parser parser(text, options);
  return parser.parse_document();
}

base::Status<Error> validate(std::string_view text, const ParseOptions& options) {
  Parser parser(text, options, /*keep=*/false);
  auto parsed = parser.parse_document();
  if (!parsed.ok()) return base::err(std::move(parsed).error());
  return base::ok_status<Error>();
}

base::Result<RawValue, Error> parse_raw(std::string_view text) {
  ParseOptions options;
  options.positions = false;
  Parser parser(text, options, /*keep=*/false);
  auto parsed = parser.parse_document();
  if (!parsed.ok()) return base::err(std::move(parsed).error());
  // The value runs from its first byte to the last byte that is not trailing white space.
  size_t end = text.size();
  while (end > parser.value_begin &&
         (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' ||
          text[end - 1] == '\r'))
    --end;
  return RawValue{std::string(text.substr(parser.value_begin, end - parser.value_begin))};
}

}  // namespace json

/*
 * Compares the figures quoted in the help texts with the claims the bench makes for them, and
 * returns the differences as messages. check_texts goes through each text and language: texts_of
 * loads both tables of a language into one map, figures_in extracts numbers with units from the
 * text, and listed turns both sides into a sorted string for comparison. Nothing is kept between
 * calls apart from compiled patterns.
 */
#include "src/guide_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace peak_figures {
namespace {

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, since an empty string matches everywhere.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty; its keys then turn up in check_texts as "no such
  // text".
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The guide's table holds "key = text" lines; the hover table "  'key': 'text'," lines.
std::map<std::string, std::string> texts_of(const std::string& resources,
                                            const std::string& language) {
  std::map<std::string, std::string> texts;
  std::istringstream guide(read_file(resources + "/help/texts/" + language + ".txt"));
  for (std::string line; std::getline(guide, line);) {
    // Splits at the first " = ", so the text itself may contain another one.
    const std::size_t at = line.find(" = ");
    if (line.empty() || line[0] == '#' || at == std::string::npos) continue;
    texts[line.substr(0, at)] = line.substr(at + 3);
  }
  // The text group runs to the last quote on the line, so apostrophes inside the text stay part of
  // it.
  static const std::regex entry(R"(^\s*'([^']+)':\s*'(.*)',?\s*$)");
  std::istringstream hover(read_file(resources + "/editor/scripts/lang/" + language + ".js"));
  for (std::string line; std::getline(hover, line);) {
    std::smatch m;
    // Both tables share one map; a hover entry would replace a guide entry with the same key.
    if (std::regex_match(line, m, entry)) texts[m[1]] = m[2];
  }
  return texts;
}

// Works on a copy, so the caller's order stays. Sorting by value and then unit makes the
// comparison ignore the order of figures, which differs between languages, but still count
// repeats.
std::string listed(std::vector<Figure> figures) {
  std::sort(figures.begin(), figures.end());
  std::string out;
  for (const Figure& f : figures) out += fmt::format("{}{} {}", out.empty() ? "" : ", ", f.value, f.unit);
  return "[" + out + "]";
}

}  // namespace

std::vector<Figure> figures_in(const std::string& text, const std::string& language) {
  // Tags go first so that one between number and unit does not part them: "<b>3</b> dB" becomes "3
  // dB".
  std::string plain = std::regex_replace(text, std::regex("<[^>]*>"), "");
  // The pattern below knows only the ASCII minus and ASCII white space, so these UTF-8 sequences
  // must be replaced before the search.
  replace_all(plain, "\xE2\x88\x92", "-");  // the minus sign
  replace_all(plain, "\xC2\xA0", " ");      // no-break spaces
  replace_all(plain, "\xE2\x80\xAF", " ");
  const bool comma = language == "de" || language == "fr" || language == "es";
  // The lookahead rejects a unit that runs on into more letters: "3 dBu" gives no figure rather
  // than 3 dB.
  static const std::regex unit(R"(([+-]?\d+(?:[.,]\d+)?)\s*(dBTP|dBFS|dB|LUFS|kHz|Hz|%)(?![A-Za-z]))");
  std::vector<Figure> figures;
  for (std::sregex_iterator it(plain.begin(), plain.end(), unit), end; it != end; ++it) {
    std::string number = (*it)[1];
    if (comma) {
      // "2,0" becomes "2.0"; in the other languages a comma separates thousands, so "1,000"
      // becomes "1000".
      replace_all(number, ",", ".");
    } else {
      number.erase(std::remove(number.begin(), number.end(), ','), number.end());
    }
    figures.push_back({std::stod(number), (*it)[2]});
  }
  return figures;
}

std::vector<std::string> check_texts(const std::string& resources,
                                     const std::vector<TextClaims>& texts) {
  std::vector<std::string> problems;
  for (const TextClaims& t : texts) {
    std::vector<Figure> claimed;
    for (const Claim& c : t.claims) {
      // A claim that fails still counts as claimed. It is reported once for the key, and the
      // languages are still checked for giving its figure.
      claimed.push_back(c.figure);
      if (!c.holds) {
        problems.push_back(fmt::format("{}: {} {} does not hold: {}", t.key, c.figure.value,
                                       c.figure.unit, c.measured));
      }
    }
    for (const std::string& c : t.contradicted) problems.push_back(fmt::format("{}: {}", t.key, c));
    for (const std::string& language : kLanguages) {
      const auto all = texts_of(resources, language);
      const auto found = all.find(t.key);
      if (found == all.end()) {
        problems.push_back(fmt::format("{} {}: no such text", language, t.key));
        continue;
      }
      const std::vector<Figure> given = figures_in(found->second, language);
      // A figure must be claimed as often as the text gives it: a text that says 6 dB twice needs
      // two claims of 6 dB. Missing and surplus figures both show as a difference.
      if (listed(given) != listed(claimed)) {
        problems.push_back(fmt::format("{} {}: gives {} where the bench stands behind {}", language,
                                       t.key, listed(given), listed(claimed)));
      }
    }
  }
  return problems;
}

}  // namespace peak_figures

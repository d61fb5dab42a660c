// Checks the figures the user guide and the hover help give, in every language, against what
// the bench measured. Main thread of the bench.
#pragma once

#include <string>
#include <vector>

namespace peak_figures {

// A number with its unit as a text gives it ("−3 dB", "2,0 dB", "44.1 kHz"), read the way the
// page's own tests read them: tags left out, decimal commas in German, French and Spanish.
struct Figure {
  double value = 0.0;
  std::string unit;
  friend bool operator==(const Figure&, const Figure&) = default;
  friend auto operator<=>(const Figure&, const Figure&) = default;
};

// Every figure of `text` in `language`, in order.
std::vector<Figure> figures_in(const std::string& text, const std::string& language);

// One figure of a text and whether the measurements bear it out; a setting the text names (a
// ceiling, a drive, a frequency) holds as it is.
struct Claim {
  Figure figure;
  bool holds = true;
  std::string measured;  // what the bench found, for the message when it does not hold
};

// All the figures one text gives, by its key: "adaa.1" in the guide, "hover.adaa" in the hover
// help.
struct TextClaims {
  std::string key;
  std::vector<Claim> claims;
  // What the text says without a figure that the measurements contradict.
  std::vector<std::string> contradicted = {};
};

inline const std::vector<std::string> kLanguages = {"en", "ja", "de", "fr", "es", "zh-Hans"};

// The problems found, none when every language gives exactly the claimed figures for each
// key and every claim holds. `resources` is the folder holding help/texts/<language>.txt and
// editor/scripts/lang/<language>.js.
std::vector<std::string> check_texts(const std::string& resources,
                                     const std::vector<TextClaims>& texts);

}  // namespace peak_figures

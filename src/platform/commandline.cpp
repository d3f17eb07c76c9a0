/*
 * Turns command-line trouble into plain sentences and wraps help text to the terminal's width.
 * WholeNumber refuses a bad value while the parser is at work; PlainParseError rewords what the
 * parser throws, and UnplacedWords reports what it left over, with a near name as a hint. Both of
 * the latter look options up in the app, so they need it with its options added. An empty string
 * stands for "nothing wrong" in the validator and in UnplacedWords.
 */
#include "platform/commandline.h"

#include <cerrno>
#include <cstdlib>

#include "platform/text.h"

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

CLI::Validator WholeNumber(uint64_t lowest, uint64_t highest, const std::string& allowed) {
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        // A minus sign counts only with something after it: "-5" passes the digit test and is told
        // it is below 0, as is "-0", while "-" alone is not a whole number.
        const bool negative = text.size() > 1 && text[0] == '-';
        if (text.empty() || text.find_first_not_of("0123456789", negative ? 1 : 0) != std::string::npos)
          return Quoted(text) + " is not a whole number; " + allowed;
        if (negative) return Quoted(text) + " is below 0; " + allowed;
        // On overflow strtoull returns the largest value, which passes when highest is that value
        // too; only errno tells them apart, and success does not clear it.
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == ERANGE || value > highest) return Quoted(text) + " is too large; " + allowed;
        if (value < lowest) return Quoted(text) + " is too small; " + allowed;
        return "";
      },
      "");
}

void FitHelp(CLI::App& app) {
  app.get_formatter()->column_width(kHelpColumn);
  // A required argument is named in the usage line without brackets, which
  // says so already.
  app.get_formatter()->label("REQUIRED", "");
  for (CLI::Option* option : app.get_options())
    option->description(WrapText(option->get_description(), kHelpWidth - kHelpColumn));
}

std::string HelpParagraphs(const std::string& text) {
  std::string fitted;
  size_t start = 0;
  // The bound includes text.size(), so an empty text or one ending in a separator still gets its
  // last, empty paragraph; past it, substr would throw.
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    fitted += WrapText(std::string_view(text).substr(start, end - start), kHelpWidth);
    if (end < text.size()) fitted += "\n\n";
    start = end + 2;
  }
  return fitted;
}

namespace {

// Every long name of the app's options, "--steps", for the nearest one.
std::vector<std::string> OptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options())
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  return names;
}

// "'--stpes' (did you mean --steps?)", the name without any "=VALUE".
std::string UnknownOption(const std::string& word, const std::vector<std::string>& names) {
  const std::string nearest = NearestName(word.substr(0, word.find('=')), names);
  return Quoted(word) + (nearest.empty() ? "" : " (did you mean " + nearest + "?)");
}

}  // namespace

std::string UnplacedWords(const CLI::App& app, const std::string& extraHint) {
  const std::vector<std::string> names = OptionNames(app);
  std::vector<std::string> options, others;
  for (const std::string& word : app.remaining()) {
    // A lone "-" counts as an argument, not as an option.
    if (word.size() > 1 && word[0] == '-') options.push_back(UnknownOption(word, names));
    else others.push_back(Quoted(word));
  }
  // A word after an unknown option is most often that option's value.
  if (!options.empty())
    return (options.size() == 1 ? "unknown option " : "unknown options ") + JoinList(options, " and ");
  if (!others.empty()) return extraHint + JoinList(others, " and ");
  return "";
}

std::string PlainParseError(const CLI::App& app, const CLI::ParseError& e, const std::string& requiredHint) {
  const std::string text = e.what();
  // The parser puts the option's name before the first colon; without a colon the whole text is
  // taken, and the lookup then gives null.
  const std::string name = text.substr(0, text.find(':'));
  const CLI::Option* option = name.rfind("--", 0) == 0 ? app.get_option_no_throw(name) : nullptr;
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) && option) {
    const int values = option->get_type_size_min();
    return name + (values > 1 ? " needs " + std::to_string(values) + " values: " : " needs a value: ") + name + " " +
           option->get_type_name();
  }
  // "OUTPUT is required": the messages of a program name what is missing.
  if (dynamic_cast<const CLI::RequiredError*>(&e) && !requiredHint.empty()) return requiredHint;
  // "Could not convert: --list-places = x": a value given to a flag.
  const std::string convert = "Could not convert: ";
  if (dynamic_cast<const CLI::ConversionError*>(&e) && text.rfind(convert, 0) == 0) {
    // Without " = " the flag runs to the end of the text, and the test of equals below keeps
    // equals + 3 from being used.
    const size_t equals = text.find(" = ");
    const std::string flag = text.substr(convert.size(), equals - convert.size());
    const CLI::Option* given = app.get_option_no_throw(flag);
    if (equals != std::string::npos && given && given->get_expected_max() == 0)
      return flag + " takes no value, not " + Quoted(text.substr(equals + 3));
  }
  return text;
}

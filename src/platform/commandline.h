// What the programs' command-line readers share: the parser's refusals in
// plain words, the nearest option to a misspelt one, whole numbers checked
// with a plain message, and help that fits a terminal of 80 columns.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

// The width every line of --help keeps to, and the column where the
// options' descriptions begin.
constexpr size_t kHelpWidth = 80;
constexpr size_t kHelpColumn = 26;

// The text quoted as messages quote what was given: 'text'.
std::string Quoted(const std::string& text);

// A whole number from lowest to highest; `allowed` says so in plain words.
// The parser alone would take "-1" and numbers past 2^64 - 1 for the
// largest count, and an empty value for 0.
CLI::Validator WholeNumber(uint64_t lowest, uint64_t highest, const std::string& allowed);

// Sets the app's help layout and wraps every option's description, the
// options added by then, to kHelpWidth: call it after the last option.
void FitHelp(CLI::App& app);

// A paragraph or more, each wrapped to kHelpWidth, for the description and
// the footer of --help; paragraphs are separated by an empty line.
std::string HelpParagraphs(const std::string& text);

// The words the parser could not place (the app takes extras): unknown
// options, each with the option its name is nearest when there is one, or
// arguments past those the program takes. Empty when there are none.
std::string UnplacedWords(const CLI::App& app, const std::string& what);

// The parser's own refusal in plain words; requiredHint, when given, is
// what a missing required argument is told.
std::string PlainParseError(const CLI::App& app, const CLI::ParseError& e, const std::string& requiredHint = "");

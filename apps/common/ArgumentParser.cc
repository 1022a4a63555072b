/*
 * Parses command-line words against options and positionals that the program declares beforehand.
 * parse() looks for a help request first, then hands the words to parseOrThrow(), whose
 * std::invalid_argument it turns into a message and exit code through fail(). Results go straight
 * into the caller's variables through stored pointers and callbacks, so these must outlive the
 * parsing.
 */
#include "ArgumentParser.h"

#include <iostream>
#include <stdexcept>

namespace pellix::apps {

ArgumentParser::ArgumentParser(std::string program, std::string usage)
    : program_(std::move(program)), usage_(std::move(usage)) {}

// The callback is wrapped to accept a name and a value it ignores, so that flags and valued
// options share one Option type.
void ArgumentParser::flag(std::initializer_list<char const*> names, std::function<void()> set) {
  options_.push_back(
      {{names.begin(), names.end()}, false, [set = std::move(set)](std::string const&, std::string const&) { set(); }});
}

void ArgumentParser::option(std::initializer_list<char const*> names, std::function<void(std::string const&)> set) {
  options_.push_back({{names.begin(), names.end()},
                      true,
                      [set = std::move(set)](std::string const&, std::string const& value) { set(value); }});
}

void ArgumentParser::option(std::initializer_list<char const*> names,
                            std::function<void(std::string const& name, std::string const& value)> set) {
  options_.push_back({{names.begin(), names.end()}, true, std::move(set)});
}

int ArgumentParser::fail(std::string const& what) const {
  std::cerr << program_ << ": " << what << "\n" << usage_;
  return 2;
}

void ArgumentParser::positional(std::string name, std::string& target, bool required) {
  positionals_.push_back({std::move(name), &target, required});
}

// There is one such list: a second call replaces the first.
void ArgumentParser::remaining(std::string name, std::vector<std::string>& target, std::size_t minimum) {
  remainingName_ = std::move(name);
  remaining_ = &target;
  remainingMinimum_ = minimum;
}

// Names must match exactly, so short options cannot be joined into one word. If a name is declared
// twice, the first declaration wins.
ArgumentParser::Option const* ArgumentParser::find(std::string const& name) const {
  for (Option const& o : options_)
    for (std::string const& n : o.names)
      if (n == name) return &o;
  return nullptr;
}

// Works from left to right and applies each word at once, so targets set before a mistake keep
// their new values.
void ArgumentParser::parseOrThrow(std::vector<std::string> const& args) const {
  std::size_t nextPositional = 0;
  std::size_t remainingGiven = 0;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string const& a = args[i];
    // With a passOn_ target the rest is copied there and parsing stops. Otherwise the following
    // words are positional even when they begin with a dash.
    if (!optionsEnded && a == "--") {
      if (passOn_) {
        passOn_->assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        break;
      }
      optionsEnded = true;
      continue;
    }
    // A lone "-" is positional, as it has no letter after the dash.
    if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      std::size_t const equals = a.find('=');
      // Only the first "=" splits the word, so a value may contain more of them. Without one,
      // substr takes the whole word.
      std::string const name = a.substr(0, equals);
      Option const* o = find(name);
      if (!o) throw std::invalid_argument("unknown option " + name);
      if (!o->takesValue) {
        if (equals != std::string::npos) throw std::invalid_argument("option " + name + " takes no value");
        o->set(name, "");
      } else if (equals != std::string::npos) {
        o->set(name, a.substr(equals + 1));
      } else {
        if (i + 1 >= args.size()) throw std::invalid_argument("option " + name + " needs a value");
        // The next word is taken as the value even if it begins with a dash.
        o->set(name, args[++i]);
      }
      continue;
    }
    if (nextPositional < positionals_.size()) {
      *positionals_[nextPositional++].target = a;
    } else if (remaining_) {
      remaining_->push_back(a);
      ++remainingGiven;
    } else {
      throw std::invalid_argument("unexpected argument '" + a + "'");
    }
  }
  // Positionals fill in declared order, so those from nextPositional on were not given.
  for (std::size_t p = nextPositional; p < positionals_.size(); ++p)
    if (positionals_[p].required) throw std::invalid_argument(positionals_[p].name + " is missing");
  if (remaining_ && remainingGiven < remainingMinimum_)
    throw std::invalid_argument(remainingMinimum_ == 1 ? *remainingName_ + " is missing"
                                                       : "at least " + std::to_string(remainingMinimum_) + " " +
                                                             *remainingName_ + " are needed");
}

// Help wins over any mistake elsewhere on the line, but not after "--", where words may belong to
// another program. argc must be at least 1.
std::optional<int> ArgumentParser::parse(int argc, char const* const* argv) const {
  std::vector<std::string> const args(argv + 1, argv + argc);
  for (std::string const& a : args) {
    if (a == "--") break;
    if (a == "-h" || a == "--help") {
      std::cout << usage_;
      return 0;
    }
  }
  // Other exception types thrown by a callback leave parse().
  try {
    parseOrThrow(args);
  } catch (std::invalid_argument const& e) {
    return fail(e.what());
  }
  return std::nullopt;
}

}  // namespace pellix::apps

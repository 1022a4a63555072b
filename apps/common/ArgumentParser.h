#pragma once
// The command line of pellix's C++ programs, parsed one way for all of them:
// `-h`/`--help` prints the usage on standard output and exits 0; options take
// their value as the next word or after `=` (`--compression=ZSTD:5`); a
// mistake prints "PROGRAM: what is wrong" and the usage on standard error and
// exits 2, and a missing argument is named ("OUT is missing").

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace pellix::apps {

class ArgumentParser {
public:
  ArgumentParser(std::string program, std::string usage);

  // An option without a value.
  void flag(std::initializer_list<char const*> names, std::function<void()> set);
  // An option with a value; `set` may throw std::invalid_argument with what is wrong with it.
  void option(std::initializer_list<char const*> names, std::function<void(std::string const&)> set);
  // The same, told the option's name as written (for messages such as "option -j needs ...").
  void option(std::initializer_list<char const*> names,
              std::function<void(std::string const& name, std::string const& value)> set);
  // The next positional argument, in the order declared; `required` ones must be given.
  void positional(std::string name, std::string& target, bool required);
  // Every positional argument after those declared, at least `minimum` of them.
  void remaining(std::string name, std::vector<std::string>& target, std::size_t minimum);
  // Everything after "--" goes to `target` untouched (a job's own arguments).
  void passOn(std::vector<std::string>& target) { passOn_ = &target; }

  // Parses argv[1...]: nullopt to go on, or the exit code when the program is
  // done (help printed: 0; a mistake reported: 2).
  std::optional<int> parse(int argc, char const* const* argv) const;

  std::string const& usage() const { return usage_; }
  // Reports a mistake found after parsing as parse() does; returns its exit code, 2.
  int fail(std::string const& what) const;

private:
  struct Option {
    std::vector<std::string> names;
    bool takesValue;
    std::function<void(std::string const& name, std::string const& value)> set;
  };
  struct Positional {
    std::string name;
    std::string* target;
    bool required;
  };
  Option const* find(std::string const& name) const;
  void parseOrThrow(std::vector<std::string> const& args) const;

  std::string program_;
  std::string usage_;
  std::vector<Option> options_;
  std::vector<Positional> positionals_;
  std::optional<std::string> remainingName_;
  std::vector<std::string>* remaining_ = nullptr;
  std::size_t remainingMinimum_ = 0;
  std::vector<std::string>* passOn_ = nullptr;
};

}  // namespace pellix::apps

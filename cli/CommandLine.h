#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrel::cli {

// The options and operands of one subcommand, checked against what it takes.
class CommandLine {
  public:
    struct Syntax {
        std::string usage;             // "export ID DEST [--format wav|flac|ogg] [--force]"
        std::string summary;           // one line: what it does
        std::string details;           // the rest of --help (options, notes); may be empty
        std::set<std::string> flags;   // "--force"
        std::set<std::string> options; // "--format" (take a value)
        std::size_t minOperands = 0;
        std::size_t maxOperands = 0;
    };

    // Parses the words after the subcommand. False with `error` set on a usage mistake.
    // --help or -h anywhere sets wantsHelp() and skips the operand count check.
    bool parse(const Syntax& syntax, const std::vector<std::string>& words, std::string* error);

    bool wantsHelp() const { return help_; }
    bool has(const std::string& flag) const { return flags_.count(flag) != 0; }
    std::optional<std::string> value(const std::string& option) const;
    const std::vector<std::string>& operands() const { return operands_; }
    const std::string& operand(std::size_t i) const { return operands_.at(i); }

    // The --help text of a subcommand.
    static std::string helpText(const std::string& program, const Syntax& syntax);

  private:
    bool help_ = false;
    std::set<std::string> flags_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> operands_;
};

} // namespace tavrel::cli

/*
 * Parses a subcommand's words against its Syntax into flags, option values and operands, and
 * builds its --help text.
 */
#include "CommandLine.h"

namespace tavrel::cli {

bool CommandLine::parse(const Syntax& syntax, const std::vector<std::string>& words,
                        std::string* error) {
    bool optionsEnd = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // After "--", a lone "-", or any word not starting with '-' is an operand.
        if (optionsEnd || word.size() < 2 || word[0] != '-') {
            operands_.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnd = true;
            continue;
        }
        if (word == "--help" || word == "-h") {
            help_ = true;
            continue;
        }
        // Both "--seconds=5" and "--seconds 5" work: without '=', the next word is taken as the
        // value even if it starts with '-'.
        const auto equals = word.find('=');
        const std::string name = word.substr(0, equals);
        if (syntax.options.count(name) != 0) {
            if (equals != std::string::npos) {
                values_[name] = word.substr(equals + 1);
            } else if (i + 1 < words.size()) {
                values_[name] = words[++i];
            } else {
                *error = name + " needs a value";
                return false;
            }
        } else if (syntax.flags.count(name) != 0 && equals == std::string::npos) {
            flags_.insert(name);
        } else {
            *error = "unknown option " + name;
            return false;
        }
    }
    // Help skips the operand checks, so "play --help" works without an ID.
    if (help_)
        return true;
    if (operands_.size() < syntax.minOperands) {
        *error = "missing operand";
        return false;
    }
    if (operands_.size() > syntax.maxOperands) {
        *error = "unexpected operand \"" + operands_[syntax.maxOperands] + "\"";
        return false;
    }
    return true;
}

std::optional<std::string> CommandLine::value(const std::string& option) const {
    const auto it = values_.find(option);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

// A trailing newline is added only when details lacks one.
std::string CommandLine::helpText(const std::string& program, const Syntax& syntax) {
    std::string text = "Usage: " + program + " " + syntax.usage + "\n\n" + syntax.summary + "\n";
    if (!syntax.details.empty())
        text += "\n" + syntax.details + (syntax.details.back() == '\n' ? "" : "\n");
    return text;
}

} // namespace tavrel::cli

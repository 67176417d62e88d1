#include "CommandLine.h"

namespace tavrel::cli {

bool CommandLine::parse(const Spec& spec, const std::vector<std::string>& words,
                        std::string* error) {
    bool optionsEnd = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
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
        const auto equals = word.find('=');
        const std::string name = word.substr(0, equals);
        if (spec.options.count(name) != 0) {
            if (equals != std::string::npos) {
                values_[name] = word.substr(equals + 1);
            } else if (i + 1 < words.size()) {
                values_[name] = words[++i];
            } else {
                *error = name + " needs a value";
                return false;
            }
        } else if (spec.flags.count(name) != 0 && equals == std::string::npos) {
            flags_.insert(name);
        } else {
            *error = "unknown option " + name;
            return false;
        }
    }
    if (help_)
        return true;
    if (operands_.size() < spec.minOperands) {
        *error = "missing operand";
        return false;
    }
    if (operands_.size() > spec.maxOperands) {
        *error = "unexpected operand \"" + operands_[spec.maxOperands] + "\"";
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

std::string CommandLine::helpText(const std::string& program, const Spec& spec) {
    std::string text = "Usage: " + program + " " + spec.usage + "\n\n" + spec.summary + "\n";
    if (!spec.details.empty())
        text += "\n" + spec.details + (spec.details.back() == '\n' ? "" : "\n");
    return text;
}

} // namespace tavrel::cli

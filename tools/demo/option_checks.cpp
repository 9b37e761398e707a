/*
 * Builds CLI11 validators from lambdas that return an empty string to accept the text and a
 * message to refuse it, leaving the text itself unchanged.
 */
#include "option_checks.h"

#include <charconv>
#include <string>
#include <system_error>

namespace demo {

CLI::Validator WholeNumber(int64_t min, int64_t max) {
    const std::string allowed = "give a whole number from " + std::to_string(min) + " to " +
                                std::to_string(max);
    // Captured by value, since the lambda runs during parsing, after this function has returned.
    return CLI::Validator(
        [min, max, allowed](std::string& text) -> std::string {
            int64_t value = 0;
            const char* end = text.data() + text.size();
            const auto [stop, fault] = std::from_chars(text.data(), end, value);
            // from_chars stops at the first character it cannot use, so "12x" fails on stop; "+5"
            // and " 5" fail at once, and a number beyond int64_t sets fault.
            const bool whole = !text.empty() && fault == std::errc() && stop == end;
            if (whole && value >= min && value <= max) return "";
            return (text.empty() ? std::string("''") : text) + " is not allowed; " + allowed;
        },
        std::to_string(min) + ".." + std::to_string(max));
}

CLI::Validator NotOptionLike() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // "-" is standard output elsewhere; the demo's report goes
            // there, so a picture cannot: it is refused, not made a file.
            if (text == "-") {
                return "'-' would be standard output, which carries the demo's report, so "
                       "pictures are written to files only; a file named '-' is given as ./-";
            }
            // Empty text passes here, so this check does not make a value mandatory.
            if (text.size() < 2 || text[0] != '-') return "";
            return "'" + text + "' looks like an option, not a file name; a name that starts "
                   "with '-' is given as ./" + text;
        },
        "");
}

}  // namespace demo

// Checks of command-line values, each failing with one line that names
// what was given and what is allowed.  The option's name goes in front of
// the line when it is reported ("--calls: 0 is not allowed; ...").
#ifndef PATTERNA_DEMO_OPTION_CHECKS_H
#define PATTERNA_DEMO_OPTION_CHECKS_H

#include <cstdint>

#include <CLI/CLI.hpp>

namespace demo {

// A whole number in decimal from min to max, nothing else around it.
CLI::Validator WholeNumber(int64_t min, int64_t max);

// A file or folder name that does not start with '-': "-o -q" is far
// more likely a forgotten value than a file named "-q".  Such a name can
// still be given as "./-q".  "-" alone, standard output in many tools, is
// refused too: the demo writes its report there.
CLI::Validator NotOptionLike();

}  // namespace demo

#endif

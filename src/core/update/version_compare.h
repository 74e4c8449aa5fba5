#pragma once
// Version numbers of installers: dot-separated pieces of digits.
#include <string>
#include <string_view>

namespace vortalis {

// 1 when `candidate` is newer than `reference`, 0 equal, -1 older, -2 not
// comparable. Only the pieces both have are compared ("11.22.1" equals
// "11.22"); a piece that is not all digits makes them not comparable.
int CompareVersions(std::string_view candidate, std::string_view reference);

// The pieces of `text` between dots that are digits only, joined with "."
// ("<a href=\"vortalis_Setup.11.23.run\">" gives "11.23"); empty when none.
std::string VersionOfTag(std::string_view text);

}  // namespace vortalis

// The refusals of the dialogue as they stand on the console: every refusal message but one
// starts a line with kRefusalMark; a density above one atom per natural unit of volume starts
// with kDensityTooHighLine. A caller that ran orvantis-md finds the reason here.
#pragma once

#include <string>

namespace orvantis::files {

constexpr const char* kRefusalMark = "  !!!!! ";
constexpr const char* kDensityTooHighLine = "  YOUR DENSITY IS VERY HIGH!";

// The reason of a refusal in the console output of orvantis-md: its refusal message, lines
// joined by spaces; without a refusal message, the last line that is not blank.
std::string refusalReason(const std::string& console);

}  // namespace orvantis::files

// The messages between the ranks of the MPI form: a point to run, and its result back.
#pragma once

#include <string>

#include "grid.h"
#include "point_result.h"

namespace orvantis::sweep {

// A point, with its seed, and the grid's step option (0: the program's default) as one message.
std::string encodePoint(const StatePoint& point, int steps);

// Before: text is a message of encodePoint, or any other text (such as the empty stop
// message).
// After: true with the point and the step option of an encodePoint message; false otherwise.
bool decodePoint(const std::string& text, StatePoint& point, int& steps);

// The result, with its summary's fields, as one message, and back; a message that is not one
// of encodeResult decodes as a failed point.
std::string encodeResult(const PointResult& result);
PointResult decodeResult(const std::string& text);

}  // namespace orvantis::sweep

// The check of the file before it goes to a board: it must be a readable regular file holding a
// driver image that the inspector accepts, judged by the inspector's own library.
#pragma once

#include <string>

namespace wireload {

// Empty when `path` holds a driver image the inspector accepts; otherwise what is wrong, in the
// inspector's words where it has them, on one line ("...; ...").
std::string driverImageProblem(const char* path);

} // namespace wireload

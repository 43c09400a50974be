#pragma once

#include <optional>

namespace orvix9 {

// --help and --version, answered before anything asks for a display, so that
// they answer on a machine without one; the exit code once answered. Every
// other argument is left to the window system's own (-platform, -style…).
std::optional<int> answerHelpOrVersion(int argc, char *argv[]);

} // namespace orvix9

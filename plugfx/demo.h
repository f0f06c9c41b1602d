// plugfx demo: every filter on the built-in picture, a contact sheet and a web page.
#pragma once

#include <string>

namespace plugfx {

// Runs with the plug-ins already loaded. Writes into `directory`, creating it; returns
// the exit status, 1 when a method was not registered and so left out.
int runDemo(const std::string& directory, bool quiet);

}  // namespace plugfx

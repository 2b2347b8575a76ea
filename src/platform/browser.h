// Opening a link in the user's browser.
#pragma once

#include <string>

namespace platform {

// Hands `url` to the desktop's opener ("xdg-open") as one argument, without a
// shell, and returns at once. Returns the empty text when the opener started,
// else why it did not. Only "http://", "https://" and "file://" links are
// passed on: anything else could make the opener run a program.
std::string open_in_browser(const std::string& url);

}  // namespace platform

#pragma once

// Shared steps of the screenshot programs: they run as root under Xvfb, feed a real test
// through lo inside a private network namespace, and write one window to a PNG file.
#include <QWidget>

namespace uitest {

// Checks the one argument (the output file) and enters the private network namespace.
// Returns 0 to go on, otherwise the exit code, after saying why on standard error.
int PrepareScreenshot(int argc, char** argv);

// Grabs the window from the screen and writes it to `path`; true when it was written.
bool SaveWindowShot(QWidget* window, const char* path);

}  // namespace uitest

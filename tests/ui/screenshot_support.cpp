/*
 * Shared start and finish of the screenshot programs: PrepareScreenshot checks the arguments and
 * enters a private network namespace, returning 0 to go on, and SaveWindowShot grabs the shown
 * window and writes it to a file.
 */
#include "screenshot_support.h"

#include <QPixmap>
#include <QScreen>
#include <iostream>
#include <string>

#include "netns.h"

namespace uitest {

int PrepareScreenshot(int argc, char** argv) {
    // Exit code 2 marks wrong usage and 1 a failed namespace, so a caller can tell them apart.
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " OUT.png\n";
        return 2;
    }
    // An empty string means the namespace was entered; any other text is the reason it was not.
    if (const std::string why = testsupport::EnterPrivateNetns(); !why.empty()) {
        std::cerr << "needs root for a private network namespace: " << why << "\n";
        return 1;
    }
    return 0;
}

bool SaveWindowShot(QWidget* window, const char* path) {
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    if (!shot.save(QString::fromLocal8Bit(path))) {
        std::cerr << "cannot write " << path << "\n";
        return false;
    }
    std::cout << "saved " << path << " (" << shot.width() << "x" << shot.height() << ")\n";
    return true;
}

}  // namespace uitest

// The window program: takes no arguments of its own, runs until its main window is closed.
#include "ui/app_window.h"

int main(int argc, char** argv) {
    auto app = ui::NewAppWin();
    const int code = app->Run(argc, argv);
    app->Exit();
    return code;
}

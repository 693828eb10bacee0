#pragma once

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <functional>

namespace uimenu {

// Builds the main menu "Основное": the looks submenu, the diagram item (calls openDiagram),
// About and Quit. The caller attaches the result with QMainWindow::setMenuBar, which takes
// ownership. All actions run on the GUI thread.
QMenuBar* makeMenu(QApplication& app, QMainWindow& mainWindow, std::function<void()> openDiagram);

}  // namespace uimenu

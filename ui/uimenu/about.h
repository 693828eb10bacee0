#pragma once

#include <QString>
#include <QWidget>

namespace uimenu {

QString AboutTitle();
QString AboutText();
// The information dialog with a single "OK" button, modal over `parent`.
void ShowAbout(QWidget* parent);

}  // namespace uimenu

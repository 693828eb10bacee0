/*
 * Supplies the About dialog's caption and text and shows them in a modal information box over the
 * given parent.
 */
#include "uimenu/about.h"

#include <QMessageBox>
#include <QPushButton>

namespace uimenu {

QString AboutTitle() { return QStringLiteral("IP TV Velmora"); }

QString AboutText() { return QStringLiteral("2022 © Команда Velmora\nг. Томск"); }

void ShowAbout(QWidget* parent) {
    // Built with no standard buttons, so the OK added below is its only button.
    QMessageBox box(QMessageBox::Information, AboutTitle(), AboutText(), QMessageBox::NoButton,
                    parent);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace uimenu

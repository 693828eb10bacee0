#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <memory>

#include "ui/app_window.h"
#include "uiinfo/info_card.h"
#include "uitype/filled_rect.h"
#include "uitype/my_label.h"

namespace uitest {

// A main window built on the test binary's offscreen application, with its widgets at hand.
class WindowTest : public testing::Test {
  protected:
    void SetUp() override { build(); }
    void TearDown() override {
        closeDialogs();
        if (app) app->Exit();
    }

    void build() {
        app = ui::NewAppWin();
        app->Build(*qobject_cast<QApplication*>(QApplication::instance()));
        win = app->MainWindow();
        listEthCard = find<QComboBox>("listEthCard");
        listMcast = find<QComboBox>("listMcast");
        entry = find<QLineEdit>("entryMcastGroup");
        runButton = find<QPushButton>("runButton");
        pat = find<QPlainTextEdit>("patLabel");
        pmt = find<QPlainTextEdit>("pmtLabel");
        square = find<uitype::FilledRect>("rectOfStat");
    }

    // Picks `text` in a select box with the keyboard; false when it is not offered.
    static bool choose(QComboBox* box, const QString& text) {
        box->setFocus();
        for (int i = 0; i <= box->count() && box->currentText() != text; ++i) {
            QTest::keyClick(box, i == 0 && box->currentIndex() > 0 ? Qt::Key_Home : Qt::Key_Down);
        }
        return box->currentText() == text;
    }

    // Opens the select box's list, moves to `text` and presses Enter, as a person does; this
    // picks the item also when it is already the chosen one. False when it is not offered.
    static bool pickFromList(QComboBox* box, const QString& text) {
        const int row = box->findText(text);
        if (row < 0) return false;
        box->showPopup();
        QAbstractItemView* list = box->view();
        list->setCurrentIndex(box->model()->index(row, box->modelColumn()));
        QTest::keyClick(list, Qt::Key_Return);
        return !list->isVisible() && box->currentText() == text;
    }

    static void typeInto(QLineEdit* entry, const QString& text) {
        entry->setFocus();
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Delete);
        QTest::keyClicks(entry, text);
    }

    template <class T>
    T* find(const char* name) {
        T* w = win->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QGroupBox* card(const QString& title) {
        for (auto* box : win->findChildren<QGroupBox*>()) {
            if (box->title() == title) return box;
        }
        ADD_FAILURE() << "no card " << title.toStdString();
        return nullptr;
    }

    // The results card's value labels, top to bottom, and their captions.
    QStringList values() const { return column(1); }
    QStringList captions() const { return column(0); }

    QStringList column(int col) const {
        QStringList texts;
        auto* box = const_cast<WindowTest*>(this)->card("Результат тестирования :");
        auto* grid = box->findChild<QGridLayout*>();
        for (int row = 0; row < grid->rowCount(); ++row) {
            texts << qobject_cast<QLabel*>(grid->itemAtPosition(row, col)->widget())->text();
        }
        return texts;
    }

    // Error dialogs currently open over the main window, by their text.
    QStringList dialogs() const {
        QStringList texts;
        for (auto* box : win->findChildren<QMessageBox*>()) {
            if (box->isVisible()) texts << box->text();
        }
        return texts;
    }

    void closeDialogs() {
        if (!win) return;
        for (auto* box : win->findChildren<QMessageBox*>()) delete box;
    }

    std::unique_ptr<ui::AppMWindow> app;
    QMainWindow* win = nullptr;
    QComboBox* listEthCard = nullptr;
    QComboBox* listMcast = nullptr;
    QLineEdit* entry = nullptr;
    QPushButton* runButton = nullptr;
    QPlainTextEdit* pat = nullptr;
    QPlainTextEdit* pmt = nullptr;
    uitype::FilledRect* square = nullptr;
};

}  // namespace uitest

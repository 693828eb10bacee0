#pragma once

#include <QGroupBox>
#include <QSize>
#include <QString>
#include <QWidget>

namespace uitype {

// A card that asks its layout for 30 x 175 at least, however much its content would need.
class MyCard : public QGroupBox {
    Q_OBJECT

  public:
    using QGroupBox::QGroupBox;
    QSize minimumSizeHint() const override { return {30, 175}; }
};

// A MyCard captioned with the title and the subtitle (the subtitle alone when the title is
// empty), holding `content`.
MyCard* NewMyCard(const QString& title, const QString& subtitle, QWidget* content);

}  // namespace uitype

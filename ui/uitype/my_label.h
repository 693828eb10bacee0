#pragma once

#include <QLabel>
#include <QSize>
#include <QString>

namespace uitype {

// A label whose minimum height is 0.7 of a stock label's, so rows of them sit closer.
class MyLabel : public QLabel {
    Q_OBJECT

  public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override;
};

// A left-aligned MyLabel showing `text`.
MyLabel* NewMyLabel(const QString& text);

}  // namespace uitype

#pragma once

#include <QColor>
#include <QSize>
#include <QWidget>

namespace uitype {

// A rectangle filled with one colour, at least `minSize` large.
class FilledRect : public QWidget {
    Q_OBJECT

  public:
    FilledRect(QColor color, QSize minSize, QWidget* parent = nullptr);

    QColor Color() const { return color_; }
    // Changes the fill and schedules a repaint.
    void SetColor(QColor color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor color_;
};

}  // namespace uitype

/*
 * A label whose minimum height is 70% of the stock one, plus a factory for left-aligned,
 * vertically centred labels.
 */
#include "uitype/my_label.h"

namespace uitype {

QSize MyLabel::minimumSizeHint() const {
    const QSize stock = QLabel::minimumSizeHint();
    // The float product is truncated: a stock height of 25 gives 17.5, which becomes 17.
    return {stock.width(), static_cast<int>(static_cast<float>(stock.height()) * 0.7f)};
}

MyLabel* NewMyLabel(const QString& text) {
    auto* label = new MyLabel(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

}  // namespace uitype

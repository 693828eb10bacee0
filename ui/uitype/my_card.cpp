#include "uitype/my_card.h"

#include <QVBoxLayout>

namespace uitype {

MyCard* NewMyCard(const QString& title, const QString& subtitle, QWidget* content) {
    auto* card = new MyCard(title.isEmpty() ? subtitle : title + ' ' + subtitle);
    auto* box = new QVBoxLayout(card);
    // Without this the layout would pin the card's minimum to its content's and the
    // card's own minimum would never be asked.
    box->setSizeConstraint(QLayout::SetNoConstraint);
    box->addWidget(content);
    return card;
}

}  // namespace uitype

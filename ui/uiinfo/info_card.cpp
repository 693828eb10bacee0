/*
 * Builds the results grid of seven caption/value rows, writing each new value label into its
 * InfoCardStruct field through a table of field addresses; the returned record is a copy of those
 * pointers, and the labels themselves belong to the grid.
 */
#include "uiinfo/info_card.h"

#include <QGridLayout>

namespace uiinfo {

std::pair<QWidget*, InfoCardStruct> NewInfoCard() {
    InfoCardStruct card;
    // The pointers refer to fields of the local card, which is filled before being copied out on
    // return.
    const std::pair<const char*, uitype::MyLabel**> rows[] = {
        {"Длительность:", &card.InfDuration},      {"Битрейт потока:", &card.InfAllBitrate},
        {"Битрейт видео:", &card.InfVideoBitrate}, {"Пакетов в потоке:", &card.InfAllPkt},
        {"Пакетов в видео:", &card.InfVideoPkt},   {"Ошибки в потоке:", &card.InfAllErr},
        {"Ошибки видео:", &card.InfVideoErr},
    };
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    int row = 0;
    for (const auto& [caption, value] : rows) {
        *value = uitype::NewMyLabel("0");
        layout->addWidget(uitype::NewMyLabel(QString::fromUtf8(caption)), row, 0);
        layout->addWidget(*value, row, 1);
        ++row;
    }
    return {grid, card};
}

}  // namespace uiinfo

#pragma once

#include <QWidget>
#include <array>
#include <chrono>
#include <utility>

#include "uitype/my_label.h"

namespace uiinfo {

// The results card's value labels and the start of the current test.
struct InfoCardStruct {
    std::chrono::steady_clock::time_point TimeStarted{};
    uitype::MyLabel* InfDuration = nullptr;
    uitype::MyLabel* InfAllBitrate = nullptr;
    uitype::MyLabel* InfVideoBitrate = nullptr;
    uitype::MyLabel* InfAllPkt = nullptr;
    uitype::MyLabel* InfVideoPkt = nullptr;
    uitype::MyLabel* InfAllErr = nullptr;
    uitype::MyLabel* InfVideoErr = nullptr;

    // The seven value labels in the card's order.
    std::array<uitype::MyLabel*, 7> Values() const {
        return {InfDuration, InfAllBitrate, InfVideoBitrate, InfAllPkt,
                InfVideoPkt, InfAllErr,     InfVideoErr};
    }
};

// The results grid (captions left, values right, every value "0") and the record naming its
// value labels. The grid is parentless until placed in a card.
std::pair<QWidget*, InfoCardStruct> NewInfoCard();

}  // namespace uiinfo

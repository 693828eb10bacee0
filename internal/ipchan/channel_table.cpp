/*
 * A built-in list of eleven rows, each a display name and its "group:port" text, kept in this
 * order; the channel loader resolves them into channel records.
 */
#include "ipchan/ip_chan.h"

namespace ipchan {

// The size must match the extern declaration in the header, so adding a row means changing both.
const std::array<ChannelRow, 11> kChannelTable = {
    ChannelRow{"THT (SD)", "239.255.72.18:5500"},
    ChannelRow{"МУЗ-ТВ (SD)", "239.255.72.20:5500"},
    ChannelRow{"Зарянск время (SD)", "239.255.72.21:5500"},
    ChannelRow{"2x2 (SD)", "239.255.5.115:5500"},
    ChannelRow{"Первый (HD)", "239.255.5.185:5500"},
    ChannelRow{"Комедия (SD)", "239.255.4.83:5500"},
    ChannelRow{"Родное Кино (SD)", "239.255.5.153:5500"},
    ChannelRow{"НТВ ХИТ (SD)", "239.255.5.4:5504"},
    ChannelRow{"Детский мир (SD)", "239.255.5.35:5500"},
    ChannelRow{"Русская ночь (SD)", "239.255.5.40:5500"},
    ChannelRow{"Матч! Арена (HD)", "239.255.5.155:5500"},
};

}  // namespace ipchan

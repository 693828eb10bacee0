#include "iptvtools/stream_types.h"

namespace iptvtools {

bool IsTagVideo(std::uint8_t streamType) {
    switch (streamType) {
        case 0x01:  // MPEG-1 video
        case 0x02:  // MPEG-2 video
        case 0x1B:  // H.264
        case 0x21:  // JPEG 2000
        case 0x24:  // H.265
            return true;
        default:
            return false;
    }
}

}  // namespace iptvtools

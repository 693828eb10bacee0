#pragma once

#include <cstdint>

namespace iptvtools {

// True for the video stream types the engine watches: MPEG-1, MPEG-2, H.264, JPEG 2000, H.265.
bool IsTagVideo(std::uint8_t streamType);

}  // namespace iptvtools

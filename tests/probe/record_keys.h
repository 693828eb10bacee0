#pragma once

#include <string>
#include <vector>

namespace probetest {

// The keys of a JSON sample record in their order, as users' scripts read them; a final record
// adds "pat" and "pmt".
inline const std::vector<std::string> kSampleKeys = {"type",           "group",
                                                     "interface",      "elapsed_s",
                                                     "status",         "status_name",
                                                     "carrier",        "packets",
                                                     "errors",         "bitrate_mbps",
                                                     "video_pid",      "video_packets",
                                                     "video_errors",   "video_bitrate_mbps",
                                                     "carrier_lost_s", "kernel_drops",
                                                     "last_error",     "tr101290",
                                                     "mdi_df_ms",      "mdi_df_max_ms",
                                                     "mdi_mlr"};

// The keys of the record's "tr101290" object, in the standard's order.
inline const std::vector<std::string> kTr101290Keys = {"sync_byte_error",
                                                       "pat_error",
                                                       "cc_error",
                                                       "pmt_error",
                                                       "pid_error",
                                                       "transport_error",
                                                       "crc_error",
                                                       "pcr_repetition_error",
                                                       "pcr_discontinuity_error",
                                                       "pts_error"};

}  // namespace probetest

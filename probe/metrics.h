#pragma once

#include <span>
#include <string>

#include "group_metrics.h"

namespace probe {

// The probe's /metrics page in the Prometheus text exposition format: every family with one
// series per group, labelled with the group and the interface. A family with one series per
// check of a group adds the label "check" to these two.
std::string RenderMetrics(std::span<const GroupMetrics> groups);

}  // namespace probe

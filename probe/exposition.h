#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace probe {

// Writes metrics in the Prometheus text exposition format, version 0.0.4: a family's HELP and
// TYPE lines, then its samples, one a line.
class Exposition {
  public:
    enum class Type { kCounter, kGauge };
    using Label = std::pair<std::string_view, std::string_view>;
    // Counts are written as integers, exactly; measurements in the shortest decimal form that
    // reads back to the same double.
    using Value = std::variant<std::uint64_t, double>;

    static constexpr std::string_view kContentType = "text/plain; version=0.0.4; charset=utf-8";

    // Starts a family. The caller gives each family once and a valid name.
    void Family(std::string_view name, std::string_view help, Type type);
    // A sample of the family started last. The caller gives each set of label values once;
    // label names must be valid, label values may be any UTF-8 text.
    void Sample(std::initializer_list<Label> labels, Value value);

    std::string Take() && { return std::move(out_); }

  private:
    std::string out_;
    std::string_view family_;
};

}  // namespace probe

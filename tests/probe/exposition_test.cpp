// The /metrics page: the text exposition format to the letter, checked by Prometheus' own tool.
#include "exposition.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "metrics.h"
#include "promtool.h"

namespace {

using probe::Exposition;

// Label values have quote, backslash and line feed escaped, while HELP escapes only backslash and
// line feed, so its quotes stay bare. The largest uint64_t must print as all twenty digits; a pass
// through double would round it to 18446744073709551616. Gauges print 3008000.0 with no decimal
// point or exponent, 1e300 as 1e+300, and NaN and -Inf in the spellings Prometheus reads.
TEST(Exposition, EscapesLabelValuesAndHelpAndWritesNumbersExactly) {
    Exposition out;
    out.Family("x_total", "Help with a \\ and a\nline feed; \"quotes\" stay.",
               Exposition::Type::kCounter);
    // Non-ASCII label values such as Cyrillic pass through as their UTF-8 bytes; only the three
    // escapable characters change.
    out.Sample({{"a", "q\"b\\s\nn"}, {"b", "Первый"}}, std::numeric_limits<std::uint64_t>::max());
    // An empty label set writes the bare family name with no braces.
    out.Sample({}, std::uint64_t{0});
    out.Family("y", "G.", Exposition::Type::kGauge);
    // An empty label value is still written, as a="", rather than dropped.
    out.Sample({{"a", ""}}, 3008000.0);
    out.Sample({{"a", "1"}}, 0.1);
    out.Sample({{"a", "2"}}, 1e300);
    out.Sample({{"a", "3"}}, std::numeric_limits<double>::quiet_NaN());
    out.Sample({{"a", "4"}}, -std::numeric_limits<double>::infinity());
    // Take is called on an rvalue, so out is moved from here and must not be used again.
    EXPECT_EQ(std::move(out).Take(),
              "# HELP x_total Help with a \\\\ and a\\nline feed; \"quotes\" stay.\n"
              "# TYPE x_total counter\n"
              "x_total{a=\"q\\\"b\\\\s\\nn\",b=\"Первый\"} 18446744073709551615\n"
              "x_total 0\n"
              "# HELP y G.\n"
              "# TYPE y gauge\n"
              "y{a=\"\"} 3008000\n"
              "y{a=\"1\"} 0.1\n"
              "y{a=\"2\"} 1e+300\n"
              "y{a=\"3\"} NaN\n"
              "y{a=\"4\"} -Inf\n");
}

// The whole page for two groups, one on an interface whose name needs escaping: Prometheus' own
// parser and linter accept it, and every family has its HELP, its TYPE and one series a group,
// the TR 101 290 counter one a check of a group.
TEST(MetricsPage, PassesPromtoolWithOneSeriesPerGroupAndFamily) {
    // The second group keeps every default, so each of its series must still appear, with zeros.
    std::vector<probe::GroupMetrics> groups(2);
    groups[0].group = "239.255.5.4:5504";
    groups[0].interface = "eth0";
    groups[0].status = 4;
    groups[0].carrier = true;
    groups[0].packets = 123456789;
    groups[0].errors = 8;
    // The expected 3008000 bits per second is 2.86865234375 × 1,048,576, which is also 2,000
    // packets × 188 bytes × 8 bits.
    groups[0].bitrateMbps = 2.86865234375;  // 2,000 packets a second
    groups[0].video = {100000, 8};
    groups[0].quality.tr101290.cc = 7;
    groups[0].quality.tr101290.pcrRepetition = 25;
    // 12.5 ms must come out as 0.0125 in the seconds family checked below.
    groups[0].quality.mdiDfMs = 12.5;
    groups[0].quality.mdiMlr = 3.5;
    groups[1].group = "239.255.5.5:5504";
    // A quote and a backslash in the interface name must be escaped in every label that carries
    // it.
    groups[1].interface = "we\"ird\\if";
    const std::string page = probe::RenderMetrics(groups);

    std::string said;
    // On failure, promtool's words and the whole page are printed; any warning text fails the next
    // check as well.
    EXPECT_EQ(probetest::PromtoolCheckMetrics(page, &said), 0) << said << page;
    EXPECT_EQ(said, "");

    EXPECT_NE(page.find("iptv_bitrate_bits_per_second{group=\"239.255.5.4:5504\","
                        "interface=\"eth0\"} 3008000\n"),
              std::string::npos);
    EXPECT_NE(page.find("iptv_packets_total{group=\"239.255.5.4:5504\",interface=\"eth0\"} "
                        "123456789\n"),
              std::string::npos);
    EXPECT_NE(
        page.find("iptv_status{group=\"239.255.5.5:5504\",interface=\"we\\\"ird\\\\if\"} 0\n"),
        std::string::npos);
    EXPECT_NE(page.find("iptv_tr101290_errors_total{group=\"239.255.5.4:5504\",interface=\"eth0\","
                        "check=\"cc_error\"} 7\n"),
              std::string::npos);
    EXPECT_NE(page.find("iptv_tr101290_errors_total{group=\"239.255.5.4:5504\",interface=\"eth0\","
                        "check=\"pcr_repetition_error\"} 25\n"),
              std::string::npos);
    EXPECT_NE(
        page.find("iptv_tr101290_errors_total{group=\"239.255.5.5:5504\",interface=\"we\\\"ird"
                  "\\\\if\",check=\"pts_error\"} 0\n"),
        std::string::npos);
    EXPECT_NE(page.find("iptv_mdi_delay_factor_seconds{group=\"239.255.5.4:5504\","
                        "interface=\"eth0\"} 0.0125\n"),
              std::string::npos);
    EXPECT_NE(page.find("iptv_mdi_media_loss_rate{group=\"239.255.5.4:5504\",interface=\"eth0\"} "
                        "3.5\n"),
              std::string::npos);
    std::size_t help = 0, type = 0, series = 0, checkSeries = 0;
    // Each line is taken up to its '\n', so the page is expected to end with a line feed.
    for (std::size_t at = 0; at < page.size();) {
        const std::size_t end = page.find('\n', at);
        const std::string line = page.substr(at, end - at);
        help += line.starts_with("# HELP ") ? 1 : 0;
        type += line.starts_with("# TYPE ") ? 1 : 0;
        // The TR 101 290 family has one series per check per group, so it is counted apart from
        // the one-series-per-group families.
        if (line.starts_with("iptv_tr101290_errors_total{")) {
            ++checkSeries;
        } else if (line.starts_with("iptv_")) {
            ++series;
        }
        at = end + 1;
    }
    EXPECT_EQ(help, type);
    // Each family but the TR 101 290 one has one series for each of the two groups; with 12
    // families that is 2 × 11 = 22 series.
    EXPECT_EQ(series, 2 * (help - 1));
    // Two groups times the number of checks in quality::kChecks.
    EXPECT_EQ(checkSeries, 2 * std::size(quality::kChecks));
    EXPECT_GE(help, 10u);
}

}  // namespace

/*
 * Tests the value-axis tick rounding and the SVG line chart. The ValueTicks cases check that ticks
 * are evenly spaced, reach past both ends, stay few, and carry as many decimals as their step
 * needs. The LineChartSvg tests read the generated text back. They check that the polyline stays
 * inside the plot and that the axes carry date and value labels. They also cover the single-point
 * and empty charts, which marks are dropped, and title escaping.
 */
#include "cli/svg_chart.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/base/date.h"

namespace zelkor::cli {
namespace {

// Counts overlapping matches too, because each new search starts one character past the previous
// match rather than past its end.
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ValueTicksTest, RoundStepsCoverBothEnds) {
  struct Case {
    double low, high;
    double step;
    int decimals;
  };
  // Each case gives the spacing expected between the first two ticks and the decimals that spacing
  // needs: a step of 0.2 needs one, a step of 2500 none. A single value or zero alone must still
  // widen into a range of at least two ticks.
  const Case cases[] = {
      {10.12, 10.61, 0.2, 1},      // a dollar rate over a year
      {0.0611, 0.0655, 0.002, 3},  // rupiah per 100
      {95.7, 9573, 2500, 0},       // a hundredfold jump
      {-6.9, 6.95, 5, 0},          // a negative rate
      {1174, 1174, 10, 0},         // one value: one percent around it
      {0, 0, 0.5, 1},              // zero alone
      {0, 10, 2.5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.low << " .. " << c.high);
    const AxisTicks ticks = ValueTicks(c.low, c.high, 4);
    ASSERT_GE(ticks.values.size(), 2u);
    EXPECT_LE(ticks.values.front(), c.low);
    EXPECT_GE(ticks.values.back(), c.high);
    // Four ticks are asked for, but the rounding to a round step may give more; nine is the
    // ceiling allowed.
    EXPECT_LE(ticks.values.size(), 9u);
    // The tolerance scales with the step, so a step of 0.002 is judged as strictly as a step of
    // 2500.
    EXPECT_NEAR(ticks.values[1] - ticks.values[0], c.step, c.step * 1e-9);
    EXPECT_EQ(ticks.decimals, c.decimals);
  }
}

std::vector<ChartPoint> Days(std::initializer_list<double> values) {
  std::vector<ChartPoint> points;
  // Points fall on consecutive days from a fixed start, so five values span the first, middle and
  // last day labels checked below.
  int64_t day = DaysFromCivil(2026, 1, 5);
  for (double value : values) points.push_back({day++, value});
  return points;
}

TEST(LineChartSvgTest, TheLineStaysInsideThePlotAndTheAxesCarryDatesAndValues) {
  LineChart chart{"USD", Days({10.2, 10.4, 10.3, 10.6, 10.5}), {}};
  const std::string svg = LineChartSvg(chart);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 400 220\" "
                      "width=\"100%\"",
                      0),
            0u);
  EXPECT_NE(svg.find(">2026-01-05</text>"), std::string::npos);
  EXPECT_NE(svg.find(">2026-01-07</text>"), std::string::npos);
  EXPECT_NE(svg.find(">2026-01-09</text>"), std::string::npos);
  EXPECT_NE(svg.find(">10.2</text>"), std::string::npos);
  EXPECT_NE(svg.find(">10.6</text>"), std::string::npos);
  std::smatch points;
  // The first points attribute is taken as the line. Each x,y pair in it must lie within the plot
  // area: 60 units from the left, 10 from the right and top, and 30 from the bottom.
  ASSERT_TRUE(std::regex_search(svg, points, std::regex("points=\"([^\"]*)\"")));
  const std::string list = points[1];
  const std::regex pair("([0-9.]+),([0-9.]+)");
  int n = 0;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), pair); it != std::sregex_iterator();
       ++it, ++n) {
    const double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
    EXPECT_GE(x, 60);
    EXPECT_LE(x, kChartWidth - 10);
    EXPECT_GE(y, 10);
    EXPECT_LE(y, kChartHeight - 30);
  }
  // Five values give exactly five coordinate pairs.
  EXPECT_EQ(n, 5);
}

TEST(LineChartSvgTest, OnePointNoPointAndMarks) {
  const std::string one = LineChartSvg({"CHF", Days({1174}), {}});
  EXPECT_EQ(CountOf(one, "<polyline"), 0);
  // A lone point has no line to draw, so it shows as a single circle.
  EXPECT_EQ(CountOf(one, "<circle"), 1);
  EXPECT_EQ(CountOf(one, ">2026-01-05</text>"), 1);

  const std::string none = LineChartSvg({"CHF", {}, {}});
  EXPECT_NE(none.find("no stored days"), std::string::npos);
  // Even with no days the output is a complete SVG document, closed at its end.
  EXPECT_EQ(none.substr(none.size() - 6), "</svg>");

  // Marks ring points of the line; one outside its days is left out.
  const std::vector<ChartPoint> line = Days({95.7, 9570, 95.8});
  const std::string marked =
      LineChartSvg({"SEK", line, {line[1], line[2], {line[2].day + 5, 95.8}}});
  // Only two mark strokes are expected. The third mark lies five days past the line's last day and
  // is left out.
  EXPECT_EQ(CountOf(marked, std::string("stroke=\"") + kChartMarkColour), 2);
}

TEST(LineChartSvgTest, TheTitleIsEscaped) {
  const std::string svg = LineChartSvg({"<b>&\"x'</b>", Days({1, 2}), {}});
  // All five special characters are escaped, the apostrophe as a numeric reference.
  EXPECT_NE(svg.find("<title>&lt;b&gt;&amp;&quot;x&#39;&lt;/b&gt;</title>"), std::string::npos);
}

}  // namespace
}  // namespace zelkor::cli

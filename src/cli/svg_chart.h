#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelkor::cli {

struct ChartPoint {
  int64_t day = 0;  // serial day number, day 0 being 30 December 1899
  double value = 0;
};

struct LineChart {
  std::string title;               // the chart's accessible name; plain text
  std::vector<ChartPoint> points;  // the line, in order of day
  std::vector<ChartPoint> marks;   // points to ring in the warning colour
};

// Chart geometry in the units of the viewBox: the picture scales to the width of its box, and
// its text stays readable down to a phone's width.
inline constexpr int kChartWidth = 400;
inline constexpr int kChartHeight = 220;
inline constexpr const char* kChartLineColour = "#1d4e89";
inline constexpr const char* kChartMarkColour = "#c62828";

// The chart as an inline <svg> element: axes with dates below and values at the left, light
// lines at the values, the line of the points (a dot when there is one). Needs no script, style
// sheet or font of its own. No points gives an empty frame with a note.
std::string LineChartSvg(const LineChart& chart);

// Values on an axis from low to high: round steps of 1, 2, 2.5 or 5 times a power of ten that
// cover both ends, with the decimals their texts need. low == high gives a small range around
// the value.
struct AxisTicks {
  std::vector<double> values;
  int decimals = 0;
};
AxisTicks ValueTicks(double low, double high, int about);

}  // namespace zelkor::cli

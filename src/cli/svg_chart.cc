/*
 * Builds an inline SVG line chart as one string from dated values. LineChartSvg drops non-finite
 * points and takes the value range from both the points and the marks. It asks ValueTicks for
 * about four round steps, then maps days and values into a fixed plot rectangle through two
 * lambdas. Text passes through HtmlEscaped and numbers through snprintf with fixed decimals.
 * Elements are appended in drawing order: the frame, the grid and value labels, the dates, the
 * line or a single dot, and the mark rings last.
 */
#include "cli/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/html_text.h"
#include "core/base/date.h"
#include "core/base/iso_date.h"

namespace zelkor::cli {

namespace {

// The plot area inside the viewBox: room for value texts at the left and dates below.
constexpr double kLeft = 66;
// With the 400 by 220 viewBox, the plot spans x from 66 to 388 and y from 12 to 186.
constexpr double kRight = kChartWidth - 12;
constexpr double kTop = 12;
constexpr double kBottom = kChartHeight - 34;
// Drawn at about 0.8 of its size in a phone's width: still 11 pixels.
constexpr int kFontSize = 14;

std::string Number(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Coordinate(double value) { return Number(value, 1); }

std::string Text(double x, double y, const char* anchor, const std::string& content) {
  return "<text x=\"" + Coordinate(x) + "\" y=\"" + Coordinate(y) + "\" text-anchor=\"" + anchor +
         "\">" + HtmlEscaped(content) + "</text>";
}

std::string Line(double x1, double y1, double x2, double y2, const char* colour) {
  return "<line x1=\"" + Coordinate(x1) + "\" y1=\"" + Coordinate(y1) + "\" x2=\"" +
         Coordinate(x2) + "\" y2=\"" + Coordinate(y2) + "\" stroke=\"" + colour + "\"/>";
}

}  // namespace

// Example with low 7.42, high 7.61 and about 4: raw is 0.0475, magnitude 0.01 and fraction 4.75,
// so the step is 0.05 with 2 decimals. first_step is floor(148.4), which is 148, and steps is
// ceil(152.2 - 148), which is 5. The values run 7.40, 7.45 and so on up to 7.65, covering both
// ends.
AxisTicks ValueTicks(double low, double high, int about) {
  if (high < low) std::swap(low, high);
  // A flat range would make raw zero and its log10 infinite. Padding by 1%, or by 1 around zero,
  // avoids this: a value of 10 becomes the range 9.9 to 10.1.
  if (high == low) {
    const double pad = low == 0 ? 1 : std::abs(low) * 0.01;
    low -= pad;
    high += pad;
  }
  // An about below 1 is treated as 1.
  const double raw = (high - low) / std::max(about, 1);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double fraction = raw / magnitude;
  const double step = magnitude * (fraction <= 1     ? 1
                                   : fraction <= 2   ? 2
                                   : fraction <= 2.5 ? 2.5
                                   : fraction <= 5   ? 5
                                                     : 10);
  AxisTicks ticks;
  // Enough decimals that every step reads exactly (2.5 × 10^-3 needs four).
  while (ticks.decimals < 10) {
    const double scaled = step * std::pow(10.0, ticks.decimals);
    // Relative tolerance: the loop stops at the first decimal count at which the step scaled by
    // that power of ten is whole, so 0.05 stops at 2.
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled) break;
    ++ticks.decimals;
  }
  // Counted in whole steps and rounded to the decimals shown, so that no drift of adding up
  // leaves the top end uncovered or writes "-0".
  const double first_step = std::floor(low / step + 1e-9);
  // steps is at least 1, so there are always at least two tick values. The 1e-9 nudges keep an end
  // that lies on a step, but computes a hair off, from adding an extra step.
  const int steps = std::max(1, static_cast<int>(std::ceil(high / step - first_step - 1e-9)));
  const double unit = std::pow(10.0, ticks.decimals);
  for (int i = 0; i <= steps; ++i) {
    const double value = std::round((first_step + i) * step * unit) / unit;
    ticks.values.push_back(value == 0 ? 0 : value);
  }
  return ticks;
}

std::string LineChartSvg(const LineChart& chart) {
  std::vector<ChartPoint> points;
  for (const ChartPoint& point : chart.points) {
    // Non-finite values are dropped first, so a chart whose values are all NaN draws the empty
    // frame.
    if (std::isfinite(point.value)) points.push_back(point);
  }
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(kChartWidth) + " " + std::to_string(kChartHeight) +
                    "\" width=\"100%\" role=\"img\" font-family=\"sans-serif\" font-size=\"" +
                    std::to_string(kFontSize) + "\" fill=\"#333\"><title>" +
                    HtmlEscaped(chart.title) + "</title>";
  svg += Line(kLeft, kTop, kLeft, kBottom, "#666");
  svg += Line(kLeft, kBottom, kRight, kBottom, "#666");
  if (points.empty()) {
    svg += Text((kLeft + kRight) / 2, (kTop + kBottom) / 2, "middle", "no stored days");
    return svg + "</svg>";
  }

  double low = points.front().value, high = low;
  const auto widen = [&](const std::vector<ChartPoint>& list) {
    for (const ChartPoint& point : list) {
      if (!std::isfinite(point.value)) continue;
      low = std::min(low, point.value);
      high = std::max(high, point.value);
    }
  };
  widen(points);
  // Marks widen the range as well, so a ring beyond the line's values still falls inside the axis.
  // The finiteness check matters only for marks, because points are already filtered.
  widen(chart.marks);
  const AxisTicks ticks = ValueTicks(low, high, 4);
  const double axis_low = ticks.values.front(), axis_high = ticks.values.back();
  // The ends come from the first and last kept points, which relies on points being in day order.
  // x_of places equal ends at the centre instead of dividing by zero.
  const int64_t first_day = points.front().day, last_day = points.back().day;
  const auto x_of = [&](int64_t day) {
    if (first_day == last_day) return (kLeft + kRight) / 2;
    return kLeft + (kRight - kLeft) * static_cast<double>(day - first_day) /
                       static_cast<double>(last_day - first_day);
  };
  const auto y_of = [&](double value) {
    return kBottom - (kBottom - kTop) * (value - axis_low) / (axis_high - axis_low);
  };

  for (const double value : ticks.values) {
    const double y = y_of(value);
    // The lowest tick lies on the x axis, so no grid line is drawn over it.
    if (value != axis_low) svg += Line(kLeft, y, kRight, y, "#e3e6ea");
    svg += Line(kLeft - 4, y, kLeft, y, "#666");
    // Lowering the text by 0.35 of the font size roughly centres each label on its tick.
    svg += Text(kLeft - 7, y + kFontSize * 0.35, "end", Number(value, ticks.decimals));
  }
  // Dates at the two ends and, when there is room, in the middle.
  std::vector<std::pair<int64_t, const char*>> day_ticks;
  if (first_day == last_day) {
    day_ticks = {{first_day, "middle"}};
  } else {
    day_ticks = {{first_day, "start"}, {last_day, "end"}};
    // A middle date appears only when at least one day lies between the ends; integer division
    // picks the earlier of two middle days.
    if (last_day - first_day >= 2)
      day_ticks.insert(day_ticks.begin() + 1, {(first_day + last_day) / 2, "middle"});
  }
  for (const auto& [day, anchor] : day_ticks) {
    const double x = x_of(day);
    svg += Line(x, kBottom, x, kBottom + 4, "#666");
    svg += Text(x, kBottom + 6 + kFontSize, anchor, IsoDateText(CivilFromDays(day)));
  }

  if (points.size() == 1) {
    svg += "<circle cx=\"" + Coordinate(x_of(first_day)) + "\" cy=\"" +
           Coordinate(y_of(points.front().value)) + "\" r=\"3.5\" fill=\"" + kChartLineColour +
           "\"/>";
  } else {
    svg += "<polyline fill=\"none\" stroke=\"" + std::string(kChartLineColour) +
           "\" stroke-width=\"1.6\" stroke-linejoin=\"round\" points=\"";
    for (size_t i = 0; i < points.size(); ++i) {
      if (i > 0) svg += ' ';
      svg += Coordinate(x_of(points[i].day)) + "," + Coordinate(y_of(points[i].value));
    }
    svg += "\"/>";
  }
  for (const ChartPoint& mark : chart.marks) {
    // Marks outside the line's day range are skipped rather than drawn beyond the plot area.
    if (!std::isfinite(mark.value) || mark.day < first_day || mark.day > last_day) continue;
    svg += "<circle cx=\"" + Coordinate(x_of(mark.day)) + "\" cy=\"" +
           Coordinate(y_of(mark.value)) + "\" r=\"5\" fill=\"none\" stroke=\"" + kChartMarkColour +
           "\" stroke-width=\"2\"/>";
  }
  return svg + "</svg>";
}

}  // namespace zelkor::cli

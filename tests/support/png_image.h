#pragma once

// Reads the PNG pictures a browser writes (8 bits a channel, grey, RGB or RGBA, not interlaced),
// for tests that look at a rendered page.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelkor::testing {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, row after row

  // The number of pixels within tolerance (per channel) of the colour 0xRRGGBB.
  int64_t PixelsNear(uint32_t colour, int tolerance) const;
  // The colour (0xRRGGBB) that most pixels have.
  uint32_t CommonestColour() const;
};

// nullopt, with the reason in *error, when the file is no PNG of that kind.
std::optional<RgbImage> ReadPng(const std::string& path, std::string* error);

}  // namespace zelkor::testing

/*
 * Decodes a PNG file into an RgbImage and answers colour questions about its pixels. ReadPng walks
 * the chunks after the eight-byte signature and takes the size and pixel kind from IHDR. It joins
 * every IDAT payload, inflates them with zlib in one call, then undoes each row's filter against
 * the row above. Grey pixels are widened and alpha is dropped, so the result is three bytes a
 * pixel. PixelsNear and CommonestColour read only that rgb vector.
 */
#include "support/png_image.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unordered_map>

namespace zelkor::testing {

namespace {

// Chunk lengths and IHDR sizes are stored most significant byte first; e.g. the bytes 00 00 01 2C
// give 300.
uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The Paeth predictor takes whichever of left (a), above (b) and upper-left (c) lies closest to a
// + b - c, preferring a, then b, on ties; e.g. a=10, b=20, c=15 gives p=15, pa=5, pb=5, pc=0, so
// c=15.
uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

}  // namespace

int64_t RgbImage::PixelsNear(uint32_t colour, int tolerance) const {
  // All three channels must lie within tolerance; e.g. 0x336699 with tolerance 2 counts 0x356799
  // but not 0x366699, whose red is 3 off.
  const int r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
  int64_t n = 0;
  // Stopping at i + 2 < size ignores a trailing partial pixel.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    if (std::abs(rgb[i] - r) <= tolerance && std::abs(rgb[i + 1] - g) <= tolerance &&
        std::abs(rgb[i + 2] - b) <= tolerance)
      ++n;
  }
  return n;
}

uint32_t RgbImage::CommonestColour() const {
  std::unordered_map<uint32_t, int64_t> counts;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    ++counts[uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]];
  // An empty image returns 0. Equal counts go to whichever colour the unordered_map yields first,
  // so a tie has no fixed winner.
  uint32_t best = 0;
  int64_t best_count = -1;
  for (const auto& [colour, count] : counts) {
    if (count > best_count) best = colour, best_count = count;
  }
  return best;
}

std::optional<RgbImage> ReadPng(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
    *error = "not a PNG file: " + path;
    return std::nullopt;
  }
  RgbImage image;
  int channels = 0;
  std::vector<uint8_t> compressed;
  // Each chunk is a 4-byte length, a 4-byte type, the data and 4 CRC bytes, hence 12 + length. A
  // chunk whose length runs past the file ends the walk.
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = BigEndian32(&file[at]);
    const std::string type(file.begin() + at + 4, file.begin() + at + 8);
    if (at + 12 + length > file.size()) break;
    const uint8_t* data = &file[at + 8];
    if (type == "IHDR") {
      image.width = static_cast<int>(BigEndian32(data));
      image.height = static_cast<int>(BigEndian32(data + 4));
      const int depth = data[8], colour_type = data[9], interlace = data[12];
      // PNG colour types 0, 2 and 6 are grey, RGB and RGBA. Any other type gives 0 channels and is
      // refused.
      channels = colour_type == 0 ? 1 : colour_type == 2 ? 3 : colour_type == 6 ? 4 : 0;
      if (depth != 8 || channels == 0 || interlace != 0) {
        *error = "unsupported PNG kind in " + path;
        return std::nullopt;
      }
    } else if (type == "IDAT") {
      compressed.insert(compressed.end(), data, data + length);
    }
    at += 12 + length;
  }
  // Each inflated row is one filter byte and stride data bytes; e.g. 100 RGBA pixels wide gives
  // stride 400 and 401 bytes a row. The inflated size must match exactly. channels == 0 also
  // catches a file without IHDR.
  const size_t stride = static_cast<size_t>(image.width) * channels;
  std::vector<uint8_t> raw((stride + 1) * image.height);
  uLongf raw_size = raw.size();
  if (channels == 0 ||
      uncompress(raw.data(), &raw_size, compressed.data(), compressed.size()) != Z_OK ||
      raw_size != raw.size()) {
    *error = "cannot inflate the pixels of " + path;
    return std::nullopt;
  }
  // previous starts at zero, so the first row sees 0 above it. Filter 0 or an unknown filter byte
  // adds nothing to the stored byte.
  std::vector<uint8_t> previous(stride, 0), row(stride);
  image.rgb.reserve(static_cast<size_t>(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* line = &raw[y * (stride + 1) + 1];
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= static_cast<size_t>(channels) ? row[i - channels] : 0;
      const int b = previous[i];
      const int c = i >= static_cast<size_t>(channels) ? previous[i - channels] : 0;
      int predicted = 0;
      switch (filter) {
        case 1:
          predicted = a;
          break;
        case 2:
          predicted = b;
          break;
        case 3:
          predicted = (a + b) / 2;
          break;
        case 4:
          predicted = Paeth(a, b, c);
          break;
        default:
          break;
      }
      // The cast wraps the sum modulo 256, as the filters require.
      row[i] = static_cast<uint8_t>(line[i] + predicted);
    }
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* pixel = &row[static_cast<size_t>(x) * channels];
      // A grey byte is copied into all three channels. For RGBA the fourth byte is skipped.
      for (int k = 0; k < 3; ++k) image.rgb.push_back(channels == 1 ? pixel[0] : pixel[k]);
    }
    // After the swap the decoded row becomes the one above. The old contents of row are
    // overwritten on the next pass.
    std::swap(previous, row);
  }
  return image;
}

}  // namespace zelkor::testing

#include "core/host/delimited_table.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zelkor {
namespace {

// The offset just after the next terminator at or after pos, or the text's end.
size_t NextLineStart(std::string_view text, size_t pos, char terminator) {
  const void* found = std::memchr(text.data() + pos, terminator, text.size() - pos);
  return found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) + 1
               : text.size();
}

// Bit 7 of each byte of word that equals byte, and no other bit: the lowest set bit is the
// first such byte in memory on a little-endian machine.
uint64_t BytesEqualTo(uint64_t word, char byte) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const uint64_t x = word ^ (0x0101010101010101ULL * static_cast<unsigned char>(byte));
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

}  // namespace

void DelimitedTable::LoadText(std::string text) {
  text_ = std::move(text);
  line_count_ = 0;
  marks_.clear();
  last_line_ = 0;
  last_start_ = 0;
  fields_line_ = 0;
  const std::string_view all(text_);
  size_t pos = 0;
  while (pos < all.size() && line_count_ < std::numeric_limits<int32_t>::max()) {
    if (line_count_ % kLinesPerMark == 0) marks_.push_back(pos);
    ++line_count_;
    pos = NextLineStart(all, pos, terminator_);
  }
  marks_.shrink_to_fit();
}

size_t DelimitedTable::LineStart(int32_t line) const {
  const int32_t marked = (line - 1) / kLinesPerMark * kLinesPerMark + 1;
  int32_t at = marked;
  size_t start = marks_[static_cast<size_t>((line - 1) / kLinesPerMark)];
  if (last_line_ >= marked && last_line_ <= line) {
    at = last_line_;
    start = last_start_;
  }
  for (; at < line; ++at) start = NextLineStart(text_, start, terminator_);
  last_line_ = line;
  last_start_ = start;
  return start;
}

std::string_view DelimitedTable::FieldText(int32_t field, int32_t line) const {
  if (line < 1 || line > LineCount() || field < 1) return {};
  const std::string_view all(text_);
  if (line != fields_line_) {
    size_t start;
    if (fields_line_ != 0 && line == fields_line_ + 1) {
      start = fields_next_;  // the lines read in order: this one starts where the last ended
      last_line_ = line;
      last_start_ = start;
    } else {
      start = LineStart(line);
    }
    // One pass over the line finds its fields and its end: its fields are read one after
    // another, and the next line is read next.
    field_starts_.clear();
    field_starts_.push_back(start);
    const char* const begin = all.data();
    const char* const text_end = begin + all.size();
    const char* at = begin + start;
    const char* line_end = nullptr;
    if constexpr (std::endian::native == std::endian::little) {
      // Eight bytes a step: most words of a line hold neither a delimiter nor its end.
      while (!line_end && text_end - at >= 8) {
        uint64_t word;
        std::memcpy(&word, at, sizeof word);
        for (uint64_t hits = BytesEqualTo(word, terminator_) | BytesEqualTo(word, delimiter_);
             hits != 0; hits &= hits - 1) {
          const char* hit = at + std::countr_zero(hits) / 8;
          if (*hit == terminator_) {
            line_end = hit;
            break;
          }
          field_starts_.push_back(static_cast<size_t>(hit - begin) + 1);
        }
        if (!line_end) at += 8;
      }
    }
    if (line_end) {
      at = line_end;
    } else {
      for (; at < text_end && *at != terminator_; ++at) {
        if (*at == delimiter_) field_starts_.push_back(static_cast<size_t>(at - begin) + 1);
      }
    }
    size_t end = static_cast<size_t>(at - begin);
    fields_next_ = at < text_end ? end + 1 : end;
    if (at < text_end && end > start && all[end - 1] == '\r') --end;
    fields_line_ = line;
    fields_end_ = end;
  }
  const size_t index = static_cast<size_t>(field) - 1;
  if (index >= field_starts_.size()) return {};
  const size_t start = field_starts_[index];
  if (start > fields_end_) return {};  // a carriage return that was a delimiter
  const size_t end = index + 1 < field_starts_.size()
                         ? std::min(field_starts_[index + 1] - 1, fields_end_)
                         : fields_end_;
  return all.substr(start, end - start);
}

}  // namespace zelkor

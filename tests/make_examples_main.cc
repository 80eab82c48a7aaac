// Writes the sample answers shipped in examples/ from the fixture generators: a week of every
// Norwegian series, a week of the Danish history file and the Danish daily file of the last day
// in the bank's own layout (lang=da and lang=en), a week of the ECB's rates, all ending on a fixed
// day so that the files only change when the generators do. Run from the source folder:
//   build/default/tests/zelkor_make_examples examples

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "support/fixtures.h"

namespace {

bool Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) std::cerr << "zelkor_make_examples: cannot write " << path.string() << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelkor::testing;
  if (argc != 2) {
    std::cerr << "usage: zelkor_make_examples DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  constexpr zelkor::CivilDate kLastDay{2026, 12, 11};
  const bool ok =
      Write(dir / "nok-sample.csv", NorwegianAnswer({2026, 12, 7}, kLastDay)) &&
      Write(dir / "dk-sample.xml", DanishXml(5, {.last_day = kLastDay})) &&
      Write(
          dir / "dk-daily-da.xml",
          DanishXml(
              1, {.last_day = kLastDay, .bom = true, .decimal_mark = ',', .bank_layout = true})) &&
      Write(dir / "dk-daily-en.xml", DanishXml(1, {.last_day = kLastDay, .bank_layout = true})) &&
      Write(dir / "ecb-sample.xml", EcbXml(EcbRates({2026, 12, 7}, kLastDay)));
  return ok ? 0 : 1;
}

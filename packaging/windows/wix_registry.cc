// Writes the installer's registry table of a DLL as WiX XML, from the same table that the DLL's
// DllRegisterServer reads (src/com/registry_entries.cc): the classes and ProgIDs as the DLL
// writes them, the type libraries and interfaces as RegisterTypeLib writes them.
//
//   wix_registry DLL FILE_ID FOLDER   an <Include> of RegistryValue elements for DLL (Zelkor.dll
//                                     or grix.dll), installed as the File FILE_ID in the
//                                     Directory FOLDER
//   wix_registry --keys               every key below HKEY_CLASSES_ROOT the two DLLs own, a line
//                                     each
//
// Built for the machine that builds the package (scripts/windows-package.sh).

#include <cstdio>
#include <string>
#include <string_view>

#include "cli/html_text.h"
#include "com/registry_entries.h"

namespace {

using zelkor::com::registry::Server;

const Server* const kServers[] = {&zelkor::com::registry::kZelkorServer,
                                  &zelkor::com::registry::kGrixServer};

// The table holds ASCII alone.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A literal text in an installer's formatted string: brackets would name properties.
std::string Formatted(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '[') {
      out += "[\\[]";
    } else if (c == ']') {
      out += "[\\]]";
    } else {
      out += c;
    }
  }
  return out;
}

// Character references make a text an attribute value of XML as of HTML.
std::string XmlAttribute(const std::string& text) { return zelkor::cli::HtmlEscaped(text); }

// Placeholders for the module's path and folder, which the package knows only as formatted
// references; no key or value of the table holds them.
const wchar_t kModule[] = L"<module>";
const wchar_t kFolder[] = L"<folder>";

void Replace(std::string& text, const std::string& placeholder, const std::string& reference) {
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + reference.size())) {
    text.replace(at, placeholder.size(), reference);
  }
}

// A value as the installer's formatted text: the installed file's path and its folder
// referenced, the rest literal.
std::string Resolve(const std::wstring& value, const std::string& file_id,
                    const std::string& folder) {
  std::string text = Formatted(Narrow(value));
  Replace(text, Narrow(kModule), "[#" + file_id + "]");
  Replace(text, Narrow(kFolder), "[" + folder + "]");
  return text;
}

int WriteInclude(const Server& server, const std::string& file_id, const std::string& folder) {
  auto values = zelkor::com::registry::ClassValues(server, kModule);
  auto libraries = zelkor::com::registry::LibraryValues(server, kModule, kFolder);
  values.insert(values.end(), libraries.begin(), libraries.end());

  std::printf("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
  std::printf("<!-- Written by wix_registry from src/com/registry_entries.cc: edit that. -->\n");
  std::printf("<Include>\n");
  for (const auto& value : values) {
    std::string data = Resolve(value.data, file_id, folder);
    std::printf("  <RegistryValue Root=\"HKCR\" Key=\"%s\"",
                XmlAttribute(Narrow(value.key)).c_str());
    if (!value.name.empty()) std::printf(" Name=\"%s\"", XmlAttribute(Narrow(value.name)).c_str());
    std::printf(" Type=\"string\" Value=\"%s\"/>\n", XmlAttribute(data).c_str());
  }
  std::printf("</Include>\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--keys") {
    for (const Server* server : kServers) {
      for (const auto& key : zelkor::com::registry::OwnedKeys(*server)) {
        std::printf("%s\n", Narrow(key).c_str());
      }
    }
    return 0;
  }
  if (argc == 4) {
    for (const Server* server : kServers) {
      if (Narrow(server->file) == argv[1]) return WriteInclude(*server, argv[2], argv[3]);
    }
  }
  std::fprintf(stderr, "usage: wix_registry Zelkor.dll|grix.dll FILE_ID FOLDER | --keys\n");
  return 2;
}

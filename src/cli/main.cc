#include <string>
#include <vector>

#include "cli/app.h"

int main(int argc, char** argv) {
  // The command reads its own copy of the arguments; the process's own keep no password.
  std::vector<std::string> arguments(argv, argv + argc);
  zelkor::cli::HideDatabasePasswords(argc, argv);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  return zelkor::cli::RunZelkor(argc, pointers.data());
}

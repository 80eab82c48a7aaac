#pragma once

namespace zelkor::cli {

// The whole command: parses argv, runs the subcommand, returns the exit code.
int RunZelkor(int argc, const char* const* argv);

// Overwrites in place the passwords of the --db values in argv (see MaskedAddress), which every
// local user can read in /proc/PID/cmdline while the command runs. Call it once the arguments
// have been copied.
void HideDatabasePasswords(int argc, char** argv);

}  // namespace zelkor::cli

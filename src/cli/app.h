#pragma once

namespace zelkor::cli {

// Exit codes of the command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFalse = 1;  // the run ended False; the error text is on stderr
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailure = 3;  // a failure escaped the run
inline constexpr int kExitCancelled = 130;

// The whole command: parses argv, runs the subcommand, returns the exit code.
int RunZelkor(int argc, const char* const* argv);

// Overwrites in place the passwords of the --db values in argv (see MaskedAddress), which every
// local user can read in /proc/PID/cmdline while the command runs. Call it once the arguments
// have been copied.
void HideDatabasePasswords(int argc, char** argv);

}  // namespace zelkor::cli

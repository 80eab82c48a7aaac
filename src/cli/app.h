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

}  // namespace zelkor::cli

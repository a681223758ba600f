// fireworks: the game. A window by default; `--headless` runs it without window or sound.
#include <cstdio>

#include "app/args.h"
#include "app/desktop_runner.h"
#include "app/runner.h"

int main(int argc, char** argv) {
  const fw::RunnerArgsResult args = fw::ParseRunnerArgs(argc, argv);
  if (!args.ok()) {
    fw::PrintError(args.error);
    return 2;
  }
  if (args.options.help) {
    std::fputs(fw::RunnerHelpText().data(), stdout);
    return 0;
  }
  if (args.options.version) {
    std::fputs(fw::VersionText().c_str(), stdout);
    return 0;
  }
  if (!args.options.headless) return fw::RunDesktop(args.options);
  return fw::RunHeadless(args.options);
}

// Tamsel's entry: options, the guard, the start record, the application record, then the
// window's frame loop until it closes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/buildinfo.h"
#include "log/log.h"
#include "start/args.h"
#include "start/options.h"
#include "start/start.h"

using namespace tamsel;

static int run(int argc, char** argv) {
  std::vector<std::string> args = commandLine(argc, argv);
  std::string program = args.empty() ? "tamsel" : args.front();
  if (!args.empty()) args.erase(args.begin());
  bool allDefault = build::allByDefault();
  ParsedOptions parsed = parseOptions(args, allDefault);
  if (parsed.help) {
    writeStd(StdStream::out, usage(program, allDefault));
    return 0;
  }
  if (!parsed.problem.empty()) {
    writeStd(StdStream::err, parsed.problem + "\n" + usage(program, allDefault));
    return 2;
  }

  guard();
  note("start {} {} ({})", program, build::version(), build::commit());
  Status end = runApp(parsed.options);
  if (!end) fatal(end.error());
  return 0;
}

int main(int argc, char** argv) {
  int status;
  try {
    status = run(argc, argv);
  } catch (const std::exception& e) {
    panic(e.what());
  } catch (...) {
    panic("unknown exception");
  }
  // Background threads (a release check, a catalog fetch) may still be waiting on the
  // network; they hold nothing that needs saving, so leave without waiting for them.
  std::fflush(nullptr);
  std::_Exit(status);
}

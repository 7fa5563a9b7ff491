// Tamsel's entry: options, the guard, the start record, the application record, then the
// window's frame loop until it closes.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/buildinfo.h"
#include "base/files.h"
#include "check/check.h"
#include "log/log.h"
#include "start/args.h"
#include "start/options.h"
#include "start/start.h"

using namespace tamsel;

// -check: the manifest checker's report, on the console Tamsel was started from. The
// revision checked beside the file is this program's own, which a build downloads.
static int checkFile(const std::string& file) {
  auto bytes = readFile(file);
  if (!bytes) {
    writeStd(StdStream::err, file + ": " + bytes.error().message() + "\n");
    return 1;
  }
  auto findings = check::manifestProblems(*bytes, std::string(build::commit()));
  writeStd(StdStream::out, check::report(file, findings));
  return check::hasErrors(findings) ? 1 : 0;
}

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
  if (!parsed.options.check.empty()) return checkFile(parsed.options.check);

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

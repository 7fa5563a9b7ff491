// Hand-written option parsing with the rules users of Go-style tools expect.
#include "start/options.h"

#include "lang/lang.h"

namespace tamsel {
namespace {

// Only these exact spellings count, so "tRUE" or an empty string gives nullopt, which lets the
// caller tell a bad value from a plain false.
std::optional<bool> parseSwitch(const std::string& v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") return false;
  return std::nullopt;
}

// "en, de, fr, ... and en_XA (the pseudo-language)".
std::string languageCodes() {
  std::string out;
  for (const lang::Language& l : lang::languages()) {
    if (l.code == lang::kPseudo) continue;
    out += (out.empty() ? "" : ", ") + l.code;
  }
  return out + " and " + std::string(lang::kPseudo) + " (the pseudo-language)";
}

}  // namespace

// Works left to right and returns at the first problem or help request, keeping what was set
// before it, so callers look at problem and help before using options. A repeated option
// overwrites its earlier value.
ParsedOptions parseOptions(const std::vector<std::string>& args, bool allDefault) {
  ParsedOptions out;
  out.options.all = allDefault;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The length test comes first because a[1] is read just below.
    if (a.size() < 2 || a[0] != '-') break;  // "-" alone and non-options end the options
    size_t dashes = a[1] == '-' ? 2 : 1;
    if (dashes == 2 && a.size() == 2) break;  // "--" ends them too
    std::string name = a.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      out.problem = "bad flag syntax: " + a;
      return out;
    }
    std::optional<std::string> value;
    // Splits at the first '=' only: "--shots=a=b" gives the name "shots" and the value "a=b". The
    // value is copied before the name is cut short.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "h" || name == "help") {
      out.help = true;
      return out;
    }
    if (name == "shots" || name == "check" || name == "lang") {
      // Tests for a missing value, not an empty one: "-shots=" sets an empty string and leaves the
      // next argument alone.
      if (!value) {
        if (i + 1 >= args.size()) {
          out.problem = "flag needs an argument: -" + name;
          return out;
        }
        // Taken whatever it looks like: "-shots -build" sets shots to "-build", and the extra step
        // keeps it from being parsed again.
        value = args[++i];
      }
      (name == "shots" ? out.options.shots : name == "check" ? out.options.check : out.options.lang) = *value;
      if (name == "lang" && !lang::find(*value)) {
        out.problem = "invalid value \"" + *value + "\" for -lang: Tamsel speaks " + languageCodes();
        return out;
      }
    } else if (name == "build" || name == "all") {
      // A switch never takes the next argument: "-build false" turns build on, then parsing stops
      // at "false".
      bool on = true;
      if (value) {
        auto b = parseSwitch(*value);
        if (!b) {
          out.problem = "invalid boolean value \"" + *value + "\" for -" + name;
          return out;
        }
        on = *b;
      }
      (name == "build" ? out.options.build : out.options.all) = on;
    } else {
      out.problem = "flag provided but not defined: -" + name;
      return out;
    }
  }
  return out;
}

// Pass the same allDefault as to parseOptions, or the printed default for -all will not match.
std::string usage(const std::string& program, bool allDefault) {
  return "Usage of " + program + ":\n" +
         "  -all\n"
         "    \tthe all-games launcher: open on the list of games (default " +
         (allDefault ? "true" : "false") +
         ")\n"
         "  -build\n"
         "    \tstart building at once (the game found or chosen before) (default false)\n"
         "  -check file\n"
         "    \tcheck a project manifest (launcher.json) as Tamsel reads it, report every problem, then quit:\n"
         "    \tstatus 0 when it is sound, 1 when it has errors (default \"\")\n"
         "  -lang code\n"
         "    \tthe window's language, whatever the system's is: " + languageCodes() + " (default \"\")\n"
         "  -shots folder\n"
         "    \trender each screen into this folder as a PNG, then quit (default \"\")\n";
}

}  // namespace tamsel

#include "command_line.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "version_text.h"

namespace toolcli {
namespace {

// The help in the layout of the usual Unix tools, which man page generators
// read: the synopsis and the description first, then the options by group
// as "-b, --block  TEXT", then the footer. Types, defaults and ranges are
// left to each option's own text.
class ToolFormatter : public CLI::Formatter {
 public:
  ToolFormatter() { column_width(24); }

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
    std::ostringstream out;
    out << app->get_description() << "\n";
    // The groups in the order of their first option, positional words in
    // theirs, and the group of --help last.
    std::vector<std::string> groups = app->get_groups();
    if (const CLI::Option* help = app->get_help_ptr()) {
      auto at = std::find(groups.begin(), groups.end(), help->get_group());
      if (at != groups.end()) std::rotate(at, at + 1, groups.end());
    }
    for (const std::string& group : groups) {
      if (group.empty()) continue;
      const auto opts =
          app->get_options([&group](const CLI::Option* opt) { return opt->get_group() == group; });
      if (opts.empty()) continue;
      out << "\n" << group << ":\n";
      for (const CLI::Option* opt : opts) out << make_option(opt, opt->get_positional());
    }
    out << make_subcommands(app, mode);
    const std::string footer = app->get_footer();
    if (!footer.empty()) out << "\n" << footer << "\n";
    return out.str();
  }

  std::string make_option(const CLI::Option* opt, bool positional) const override {
    std::ostringstream out;
    std::string name;
    if (positional) {
      name = opt->get_option_text().empty() ? opt->get_name(true, false) : opt->get_option_text();
    } else {
      name = opt->get_name(false, true);
      // A flag's value when given bare ("--watch{1000}") is no part of its name.
      for (size_t open = name.find('{'); open != std::string::npos; open = name.find('{')) {
        name.erase(open, name.find('}', open) - open + 1);
      }
      for (size_t at = name.find(','); at != std::string::npos; at = name.find(',', at + 2)) {
        name.insert(at + 1, " ");
      }
      if (!opt->get_option_text().empty()) {
        name += " " + opt->get_option_text();
      } else if (opt->get_type_size() != 0 && !opt->get_type_name().empty()) {
        name += " " + opt->get_type_name();
      }
    }
    CLI::detail::format_help(out, name, opt->get_description(), get_column_width());
    return out.str();
  }

  std::string make_subcommand(const CLI::App* sub) const override {
    std::ostringstream out;
    // A subcommand's description starts with its synopsis; the list shows
    // what follows it.
    std::string text = sub->get_description();
    const size_t blank = text.find("\n\n");
    if (blank != std::string::npos) text = text.substr(blank + 2);
    CLI::detail::format_help(out, sub->get_name(), text, get_column_width());
    return out.str();
  }
};

// One form a line; the forms after the first begin with "or:", which
// help2man takes for further synopsis lines.
std::string UsageBlock(const std::string& usage) {
  std::string block = "Usage: ";
  for (char c : usage) {
    block += c;
    if (c == '\n') block += "   or: ";
  }
  return block;
}

// CLI11's own texts for a missing value and for a value it could not
// convert, said as the tools' other errors are.
std::string Reason(const CLI::App& app, const CLI::Error& e) {
  std::string what = e.what();
  const std::string name = e.get_name();
  if (name == "ArgumentMismatch") {
    const std::string option = what.substr(0, what.find(": "));
    const CLI::Option* opt = app.get_option_no_throw(option);
    std::string type = opt != nullptr ? opt->get_option_text() : "";
    if (type.empty() && opt != nullptr) type = opt->get_type_name();
    return option + " needs a value" + (type.empty() ? "" : ": " + type);
  }
  const std::string convert = "Could not convert: ";
  if (name == "ConversionError" && what.rfind(convert, 0) == 0) {
    const std::string rest = what.substr(convert.size());
    const size_t eq = rest.find(" = ");
    if (eq != std::string::npos) {
      return rest.substr(0, eq) + ": cannot take '" + rest.substr(eq + 3) + "'";
    }
  }
  return what;
}

std::string Unexpected(const std::string& word) {
  if (word.size() > 1 && word[0] == '-') return "unknown option " + word.substr(0, word.find('='));
  return "unexpected argument '" + word + "'";
}

}  // namespace

void Configure(CLI::App& app, const std::string& tool, const std::string& usage,
               const std::string& description) {
  app.name(tool);
  app.description(UsageBlock(usage) + "\n\n" + description);
  app.formatter(std::make_shared<ToolFormatter>());
  app.set_help_flag("-h,--help", "this text");
  app.set_version_flag("--version", VersionText(tool), "the version of the program and package");
  // Unknown words are reported by Parse in the tools' own wording.
  app.allow_extras();
  // "/x" is a path on every system, never an option (CLI11 takes it for one
  // on Windows unless told).
  app.allow_windows_style_options(false);
  // An option given twice keeps its last value, as the tools always did.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void ConfigureSubcommand(CLI::App& sub, const std::string& usage, const std::string& description) {
  sub.description(UsageBlock(usage) + "\n\n" + description);
  sub.set_help_flag("-h,--help", "this text");
  sub.allow_extras();
}

// Every option takes one value at each use, so that "--set A=1 1:5" leaves
// the unit 1:5 to the positional words; an option is repeated for more.
void OneValueEach(CLI::App& app) {
  for (CLI::Option* opt : app.get_options()) {
    if (!opt->get_positional()) opt->allow_extra_args(false);
  }
  for (CLI::App* sub : app.get_subcommands({})) OneValueEach(*sub);
}

ParseResult Parse(CLI::App& app, const std::vector<std::string>& args) {
  OneValueEach(app);
  ParseResult result;
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    result.kind = Parsed::kHelp;
    // The help of the subcommand that was asked for, if one was.
    const CLI::App* asked = &app;
    for (const CLI::App* sub : app.get_subcommands()) {
      if (sub->parsed()) asked = sub;
    }
    result.text = asked->help();
  } catch (const CLI::CallForAllHelp&) {
    result.kind = Parsed::kHelp;
    result.text = app.help();
  } catch (const CLI::CallForVersion& e) {
    result.kind = Parsed::kVersion;
    result.text = std::string(e.what()) + "\n";
  } catch (const CLI::ParseError& e) {
    result.kind = Parsed::kUsageError;
    result.text = Reason(app, e);
  }
  if (result.kind != Parsed::kRun) return result;
  for (const std::string& word : app.remaining(true)) {
    if (word == "--") continue;  // the end of the options, not a word of its own
    result.kind = Parsed::kUsageError;
    result.text = Unexpected(word);
    break;
  }
  return result;
}

ParseResult Parse(CLI::App& app, int argc, const char* const* argv) {
  return Parse(app, std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
}

std::string UsageErrorText(const std::string& tool, const std::string& reason) {
  return tool + ": " + reason + "\nTry '" + tool + " --help'.\n";
}

std::optional<int> Finish(const ParseResult& result, const std::string& tool, std::ostream& out,
                          std::ostream& err) {
  switch (result.kind) {
    case Parsed::kRun:
      return std::nullopt;
    case Parsed::kHelp:
    case Parsed::kVersion:
      out << result.text;
      return kExitOk;
    case Parsed::kUsageError:
      err << UsageErrorText(tool, result.text);
      return kExitUsage;
  }
  return kExitUsage;
}

}  // namespace toolcli

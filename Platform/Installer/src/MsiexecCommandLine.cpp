/*
 * Parses msiexec-style arguments into a MsiexecCommand. It walks the options from left to right
 * and lowercases each one (ASCII only) after its "/" or "-". An action or log option takes the
 * next argument as its value. The parse refuses the whole command line at the first argument that
 * does not fit, and also when no /i or /x is present.
 */
#include <installer/MsiexecCommandLine.h>

namespace installer {
namespace {

std::u16string Lower(std::u16string text) {
  for (char16_t &c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  return text;
}

}  // namespace

std::optional<MsiexecCommand> ParseMsiexecCommandLine(const std::vector<std::u16string> &arguments,
                                                      std::string &reason) {
  MsiexecCommand command;
  bool haveAction = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string &argument = arguments[i];
    // Requires at least two units, which also makes option[0] below safe.
    if (argument.size() < 2 || (argument[0] != u'/' && argument[0] != u'-')) {
      reason = "an argument that is not an option";
      return std::nullopt;
    }
    std::u16string option = Lower(argument.substr(1));
    // Any option starting with 'l' takes a value, so "/l*v" and "/lv" both do. A missing or empty
    // next argument is refused before anything is stored.
    bool takesValue = option == u"i" || option == u"x" || option[0] == u'l';
    if (takesValue && (i + 1 == arguments.size() || arguments[i + 1].empty())) {
      reason = "an option without its value";
      return std::nullopt;
    }
    if (option == u"i" || option == u"x") {
      if (haveAction) {
        reason = "a second action";
        return std::nullopt;
      }
      haveAction = true;
      command.action = option == u"i" ? MsiexecCommand::Action::Install : MsiexecCommand::Action::Uninstall;
      // ++i consumes the value, so it is never read as an option; a database path may begin with
      // "-".
      command.target = arguments[++i];
    } else if (option[0] == u'l') {
      command.logFile = arguments[++i];
    } else if (option == u"quiet" || option == u"qn") {
      command.quiet = true;
    } else if (option == u"passive") {
      command.passive = true;
    } else {
      reason = "an option it does not know";
      return std::nullopt;
    }
  }
  if (!haveAction) {
    reason = "no /i or /x";
    return std::nullopt;
  }
  return command;
}

}  // namespace installer

#include <machine/MachineConfig.h>

#include <machine/Json.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace machine {
namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ReadNames(const Json &object, const char *key, std::set<std::string> &out, std::string *error) {
  const Json *value = object.Member(key);
  if (!value) return true;
  if (value->kind != Json::Kind::Array) {
    *error = std::string("\"") + key + "\" is not a list";
    return false;
  }
  out.clear();
  for (const Json &item : value->items) {
    if (item.kind != Json::Kind::String || item.text.empty()) {
      *error = std::string("\"") + key + "\" holds a value that is not a name";
      return false;
    }
    out.insert(Lower(item.text));
  }
  return true;
}

bool ReadText(const Json &object, const char *key, std::string &out, std::string *error) {
  const Json *value = object.Member(key);
  if (!value) return true;
  if (value->kind != Json::Kind::String || value->text.empty()) {
    *error = std::string("\"") + key + "\" is not a name";
    return false;
  }
  out = value->text;
  return true;
}

// The "display" object; a desktop of no pixels or a driver of no name is refused.
bool ReadDisplay(const Json &root, DisplayConfig &out, std::string *error) {
  const Json *display = root.Member("display");
  if (!display) return true;
  if (display->kind != Json::Kind::Object) {
    *error = "\"display\" is not an object";
    return false;
  }
  if (!ReadText(*display, "driver", out.driver, error) || !ReadText(*display, "x11Display", out.x11Display, error) ||
      !ReadJsonCount(*display, "width", out.width, error) ||
      !ReadJsonCount(*display, "height", out.height, error) || !ReadJsonCount(*display, "dpi", out.dpi, error) ||
      !ReadJsonCount(*display, "taskbarHeight", out.taskbarHeight, error) ||
      !ReadText(*display, "fontFamily", out.fontFamily, error) ||
      !ReadJsonCount(*display, "fontPoints", out.fontPoints, error))
    return false;
  out.driver = Lower(out.driver);
  if (out.width == 0 || out.height == 0 || out.dpi == 0 || out.taskbarHeight >= out.height) {
    *error = "\"display\" has an empty desktop, a DPI of 0 or a taskbar as high as the desktop";
    return false;
  }
  return true;
}

bool ReadLocales(const Json &root, MachineConfig &config, std::string *error) {
  const Json *locale = root.Member("locale");
  if (!locale) return true;
  if (locale->kind != Json::Kind::Object) {
    *error = "\"locale\" is not an object";
    return false;
  }
  return ReadJsonCount(*locale, "user", config.userLocale, error) && ReadJsonCount(*locale, "system", config.systemLocale, error);
}

bool ReadKernel(const Json &root, MachineConfig &config, std::string *error) {
  const Json *kernel = root.Member("kernel");
  if (!kernel) return true;
  std::string clock = config.kernelStepped ? "stepped" : "realtime";
  if (kernel->kind != Json::Kind::Object) {
    *error = "\"kernel\" is not an object";
    return false;
  }
  if (!ReadText(*kernel, "clock", clock, error)) return false;
  clock = Lower(clock);
  if (clock != "realtime" && clock != "stepped") {
    *error = "\"clock\" is neither \"realtime\" nor \"stepped\"";
    return false;
  }
  config.kernelStepped = clock == "stepped";
  std::string dpc = config.kernelMultiCpu ? "multicpu" : "single";
  if (!ReadText(*kernel, "dpc", dpc, error)) return false;
  dpc = Lower(dpc);
  if (dpc != "single" && dpc != "multicpu") {
    *error = "\"dpc\" is neither \"single\" nor \"multicpu\"";
    return false;
  }
  config.kernelMultiCpu = dpc == "multicpu";
  return true;
}

bool ReadFlag(const Json &object, const char *key, bool &out, std::string *error) {
  const Json *value = object.Member(key);
  if (!value) return true;
  if (value->kind != Json::Kind::Boolean) {
    *error = std::string("\"") + key + "\" is not true or false";
    return false;
  }
  out = value->boolean;
  return true;
}

constexpr const char *kSearchNames[] = {"own", "none", "format"};

bool ReadOpenGL(const Json &root, OpenGLConfig &out, std::string *error) {
  const Json *opengl = root.Member("opengl");
  if (!opengl) return true;
  if (opengl->kind != Json::Kind::Object) {
    *error = "\"opengl\" is not an object";
    return false;
  }
  std::string search = kSearchNames[static_cast<int>(out.extendedSearch)];
  if (!ReadJsonCount(*opengl, "firstFormatFlags", out.firstFormatFlags, error) ||
      !ReadFlag(*opengl, "arbPixelFormat", out.arbPixelFormat, error) ||
      !ReadText(*opengl, "extendedSearch", search, error) ||
      !ReadJsonCount(*opengl, "extendedFormat", out.extendedFormat, error) ||
      !ReadJsonCount(*opengl, "extendedFormatFlags", out.extendedFormatFlags, error) ||
      !ReadFlag(*opengl, "extendedContext", out.extendedContext, error))
    return false;
  for (int i = 0; i < 3; ++i)
    if (Lower(search) == kSearchNames[i]) {
      out.extendedSearch = static_cast<OpenGLConfig::Search>(i);
      if (out.extendedSearch == OpenGLConfig::Search::Format && out.extendedFormat == 0) break;
      return true;
    }
  *error = "\"extendedSearch\" is not \"own\", \"none\" or \"format\" with an \"extendedFormat\" above 0";
  return false;
}

}  // namespace

bool MachineConfig::Offers(std::string_view module) const { return systemModules.count(Lower(module)) != 0; }

bool MachineConfig::Withholds(std::string_view module, std::string_view exportName) const {
  return withheldExports.count(Lower(module) + "!" + Lower(exportName)) != 0;
}

std::string ToJson(const MachineConfig &config) {
  Json os;
  os.kind = Json::Kind::Object;
  os.members = {{"major", Json::Number(config.osMajor)},
                {"minor", Json::Number(config.osMinor)},
                {"build", Json::Number(config.osBuild)},
                {"is64Bit", Json::Boolean(config.os64Bit)}};
  auto names = [](const std::set<std::string> &set) {
    Json list;
    list.kind = Json::Kind::Array;
    for (const std::string &name : set) list.items.push_back(Json::String(name));
    return list;
  };
  Json display;
  display.kind = Json::Kind::Object;
  display.members = {{"driver", Json::String(config.display.driver)},
                     {"width", Json::Number(config.display.width)},
                     {"height", Json::Number(config.display.height)},
                     {"dpi", Json::Number(config.display.dpi)},
                     {"taskbarHeight", Json::Number(config.display.taskbarHeight)},
                     {"fontFamily", Json::String(config.display.fontFamily)},
                     {"fontPoints", Json::Number(config.display.fontPoints)}};
  // Only where there is one: an empty name is not a display.
  if (!config.display.x11Display.empty())
    display.members.insert(display.members.begin() + 1, {"x11Display", Json::String(config.display.x11Display)});
  Json locale;
  locale.kind = Json::Kind::Object;
  locale.members = {{"user", Json::Number(config.userLocale)}, {"system", Json::Number(config.systemLocale)}};
  Json kernel;
  kernel.kind = Json::Kind::Object;
  kernel.members = {{"clock", Json::String(config.kernelStepped ? "stepped" : "realtime")},
                    {"dpc", Json::String(config.kernelMultiCpu ? "multicpu" : "single")}};
  Json opengl;
  opengl.kind = Json::Kind::Object;
  opengl.members = {{"firstFormatFlags", Json::Number(config.opengl.firstFormatFlags)},
                    {"arbPixelFormat", Json::Boolean(config.opengl.arbPixelFormat)},
                    {"extendedSearch", Json::String(kSearchNames[static_cast<int>(config.opengl.extendedSearch)])},
                    {"extendedFormat", Json::Number(config.opengl.extendedFormat)},
                    {"extendedFormatFlags", Json::Number(config.opengl.extendedFormatFlags)},
                    {"extendedContext", Json::Boolean(config.opengl.extendedContext)}};
  Json root;
  root.kind = Json::Kind::Object;
  root.members = {{"os", os},
                  {"systemModules", names(config.systemModules)},
                  {"withheldExports", names(config.withheldExports)},
                  {"display", display},
                  {"locale", locale},
                  {"kernel", kernel},
                  {"opengl", opengl}};
  return WriteJson(root);
}

std::optional<MachineConfig> ParseMachineConfig(std::string_view json, std::string *error) {
  std::string reason;
  std::optional<Json> root = ParseJson(json, &reason);
  MachineConfig config;
  if (root && root->kind != Json::Kind::Object) reason = "the file is not an object";
  if (root && reason.empty()) {
    if (const Json *os = root->Member("os")) {
      const Json *is64Bit = os->Member("is64Bit");
      if (os->kind != Json::Kind::Object)
        reason = "\"os\" is not an object";
      else if (is64Bit && is64Bit->kind != Json::Kind::Boolean)
        reason = "\"is64Bit\" is not true or false";
      else if (ReadJsonCount(*os, "major", config.osMajor, &reason) && ReadJsonCount(*os, "minor", config.osMinor, &reason) &&
               ReadJsonCount(*os, "build", config.osBuild, &reason) && is64Bit)
        config.os64Bit = is64Bit->boolean;
    }
  }
  if (root && reason.empty() && ReadNames(*root, "systemModules", config.systemModules, &reason) &&
      ReadNames(*root, "withheldExports", config.withheldExports, &reason) &&
      ReadDisplay(*root, config.display, &reason) && ReadLocales(*root, config, &reason) &&
      ReadKernel(*root, config, &reason))
    ReadOpenGL(*root, config.opengl, &reason);
  if (!root || !reason.empty()) {
    if (error) *error = "machine.json: " + reason;
    return std::nullopt;
  }
  return config;
}

std::optional<MachineConfig> ReadMachineConfig(const std::string &systemRoot, std::string *error) {
  std::ifstream file(systemRoot + "/" + kMachineConfigFile);
  if (!file) return MachineConfig{};
  std::ostringstream text;
  text << file.rdbuf();
  return ParseMachineConfig(text.str(), error);
}

bool WriteMachineConfig(const std::string &systemRoot, const MachineConfig &config) {
  std::string path = systemRoot + "/" + kMachineConfigFile;
  std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << ToJson(config);
    if (!file.flush()) return false;
  }
  return rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace machine

/*
 * Reads and writes the machine's configuration file under the system root: the OS version, the
 * system modules offered and exports withheld, the display, locales, kernel clock and DPC mode,
 * and OpenGL pixel-format choices. ParseMachineConfig parses the JSON and reads each section
 * through a Read* helper; absent members keep their defaults, and reading stops at the first error
 * with its reason. Module names, export names and enumerated text values are lower-cased on read,
 * so Offers and Withholds ignore ASCII case. ToJson writes every section back in the same shape,
 * and WriteMachineConfig replaces the file by renaming a temporary.
 */
#include <machine/MachineConfig.h>

#include <machine/Json.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace machine {
namespace {

// Only ASCII letters are lowered; all other bytes, including UTF-8 sequences, pass through
// unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ReadNames(const Json &object, const char *key, std::set<std::string> &out, std::string *error) {
  const Json *value = JsonMember(object, key);
  if (!value) return true;
  if (!value->is_array()) {
    *error = std::string("\"") + key + "\" is not a list";
    return false;
  }
  // A list that is present replaces the defaults rather than adding to them; names that differ
  // only in case become one entry.
  out.clear();
  for (const Json &item : *value) {
    if (!item.is_string() || item.get_ref<const std::string &>().empty()) {
      *error = std::string("\"") + key + "\" holds a value that is not a name";
      return false;
    }
    out.insert(Lower(item.get_ref<const std::string &>()));
  }
  return true;
}

// An absent key leaves out unchanged; an empty string is refused like a non-string.
bool ReadText(const Json &object, const char *key, std::string &out, std::string *error) {
  const Json *value = JsonMember(object, key);
  if (!value) return true;
  if (!value->is_string() || value->get_ref<const std::string &>().empty()) {
    *error = std::string("\"") + key + "\" is not a name";
    return false;
  }
  out = value->get<std::string>();
  return true;
}

// The "display" object; a desktop of no pixels or a driver of no name is refused.
bool ReadDisplay(const Json &root, DisplayConfig &out, std::string *error) {
  const Json *display = JsonMember(root, "display");
  if (!display) return true;
  if (!display->is_object()) {
    *error = "\"display\" is not an object";
    return false;
  }
  // Stops at the first bad member; members read before it stay written into out.
  if (!ReadText(*display, "driver", out.driver, error) || !ReadText(*display, "x11Display", out.x11Display, error) ||
      !ReadJsonCount(*display, "width", out.width, error) ||
      !ReadJsonCount(*display, "height", out.height, error) || !ReadJsonCount(*display, "dpi", out.dpi, error) ||
      !ReadJsonCount(*display, "taskbarHeight", out.taskbarHeight, error) ||
      !ReadText(*display, "fontFamily", out.fontFamily, error) ||
      !ReadJsonCount(*display, "fontPoints", out.fontPoints, error))
    return false;
  out.driver = Lower(out.driver);
  // The checks apply to the merged values, so an absent width keeps its default. A height of 768
  // with a taskbar of 768 is refused, while a taskbar of 40 is accepted.
  if (out.width == 0 || out.height == 0 || out.dpi == 0 || out.taskbarHeight >= out.height) {
    *error = "\"display\" has an empty desktop, a DPI of 0 or a taskbar as high as the desktop";
    return false;
  }
  return true;
}

bool ReadLocales(const Json &root, MachineConfig &config, std::string *error) {
  const Json *locale = JsonMember(root, "locale");
  if (!locale) return true;
  if (!locale->is_object()) {
    *error = "\"locale\" is not an object";
    return false;
  }
  return ReadJsonCount(*locale, "user", config.userLocale, error) && ReadJsonCount(*locale, "system", config.systemLocale, error);
}

bool ReadKernel(const Json &root, MachineConfig &config, std::string *error) {
  const Json *kernel = JsonMember(root, "kernel");
  if (!kernel) return true;
  // Starts from the current setting, so an absent "clock" keeps it; the two names are accepted in
  // any ASCII case.
  std::string clock = config.kernelStepped ? "stepped" : "realtime";
  if (!kernel->is_object()) {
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
  const Json *value = JsonMember(object, key);
  if (!value) return true;
  if (!value->is_boolean()) {
    *error = std::string("\"") + key + "\" is not true or false";
    return false;
  }
  out = value->get<bool>();
  return true;
}

// The order must match OpenGLConfig::Search, since an index is cast to the enum and the enum back
// to an index.
constexpr const char *kSearchNames[] = {"own", "none", "format"};

bool ReadOpenGL(const Json &root, OpenGLConfig &out, std::string *error) {
  const Json *opengl = JsonMember(root, "opengl");
  if (!opengl) return true;
  if (!opengl->is_object()) {
    *error = "\"opengl\" is not an object";
    return false;
  }
  // Starts from the current mode's name, so an absent "extendedSearch" keeps it.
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
      // "format" with an extendedFormat of 0 leaves the loop and reaches the error. extendedFormat
      // is read before this check, so the order of members in the JSON does not matter.
      if (out.extendedSearch == OpenGLConfig::Search::Format && out.extendedFormat == 0) break;
      return true;
    }
  *error = "\"extendedSearch\" is not \"own\", \"none\" or \"format\" with an \"extendedFormat\" above 0";
  return false;
}

}  // namespace

// "KERNEL32.DLL" finds a stored "kernel32.dll".
bool MachineConfig::Offers(std::string_view module) const { return systemModules.count(Lower(module)) != 0; }

bool MachineConfig::Withholds(std::string_view module, std::string_view exportName) const {
  // The key is module and export joined by '!', both lowered: "User32.dll!MessageBoxW" looks up
  // "user32.dll!messageboxw".
  return withheldExports.count(Lower(module) + "!" + Lower(exportName)) != 0;
}

std::string ToJson(const MachineConfig &config) {
  Json os = {{"major", config.osMajor}, {"minor", config.osMinor}, {"build", config.osBuild}, {"is64Bit", config.os64Bit}};
  Json display = {{"driver", config.display.driver}};
  // Only where there is one: an empty name is not a display.
  if (!config.display.x11Display.empty()) display["x11Display"] = config.display.x11Display;
  display["width"] = config.display.width;
  display["height"] = config.display.height;
  display["dpi"] = config.display.dpi;
  display["taskbarHeight"] = config.display.taskbarHeight;
  display["fontFamily"] = config.display.fontFamily;
  display["fontPoints"] = config.display.fontPoints;
  Json locale = {{"user", config.userLocale}, {"system", config.systemLocale}};
  Json kernel = {{"clock", config.kernelStepped ? "stepped" : "realtime"},
                 {"dpc", config.kernelMultiCpu ? "multicpu" : "single"}};
  Json opengl = {{"firstFormatFlags", config.opengl.firstFormatFlags},
                 {"arbPixelFormat", config.opengl.arbPixelFormat},
                 {"extendedSearch", kSearchNames[static_cast<int>(config.opengl.extendedSearch)]},
                 {"extendedFormat", config.opengl.extendedFormat},
                 {"extendedFormatFlags", config.opengl.extendedFormatFlags},
                 {"extendedContext", config.opengl.extendedContext}};
  // Both name sets are written as JSON arrays in the set's sorted order.
  Json root = {{"os", os},
               {"systemModules", config.systemModules},
               {"withheldExports", config.withheldExports},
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
  // Each later step runs only while reason is empty, so the message of the first failure is the
  // one kept.
  if (root && !root->is_object()) reason = "the file is not an object";
  if (root && reason.empty()) {
    if (const Json *os = JsonMember(*root, "os")) {
      const Json *is64Bit = JsonMember(*os, "is64Bit");
      if (!os->is_object())
        reason = "\"os\" is not an object";
      else if (is64Bit && !is64Bit->is_boolean())
        reason = "\"is64Bit\" is not true or false";
      else if (ReadJsonCount(*os, "major", config.osMajor, &reason) && ReadJsonCount(*os, "minor", config.osMinor, &reason) &&
               ReadJsonCount(*os, "build", config.osBuild, &reason) && is64Bit)
        config.os64Bit = is64Bit->get<bool>();
    }
  }
  if (root && reason.empty() && ReadNames(*root, "systemModules", config.systemModules, &reason) &&
      ReadNames(*root, "withheldExports", config.withheldExports, &reason) &&
      ReadDisplay(*root, config.display, &reason) && ReadLocales(*root, config, &reason) &&
      ReadKernel(*root, config, &reason))
    ReadOpenGL(*root, config.opengl, &reason);
  if (!root || !reason.empty()) {
    // error may be null here, since parsing writes into the local reason.
    if (error) *error = "machine.json: " + reason;
    return std::nullopt;
  }
  return config;
}

std::optional<MachineConfig> ReadMachineConfig(const std::string &systemRoot, std::string *error) {
  std::ifstream file(systemRoot + "/" + kMachineConfigFile);
  // A file that cannot be opened yields the default configuration, not an error.
  if (!file) return MachineConfig{};
  std::ostringstream text;
  text << file.rdbuf();
  return ParseMachineConfig(text.str(), error);
}

bool WriteMachineConfig(const std::string &systemRoot, const MachineConfig &config) {
  std::string path = systemRoot + "/" + kMachineConfigFile;
  // Writing to a temporary and renaming it over the file means readers see either the old file or
  // the new one whole.
  std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << ToJson(config);
    // On failure the old file is left untouched.
    if (!file.flush()) return false;
  }
  return rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace machine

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

bool ReadCount(const Json &object, const char *key, uint32_t &out, std::string *error) {
  const Json *value = object.Member(key);
  if (!value) return true;
  if (value->kind != Json::Kind::Number || value->number < 0 || value->number > 0xFFFFFFFFu ||
      value->number != static_cast<double>(static_cast<uint32_t>(value->number))) {
    *error = std::string("\"") + key + "\" is not a whole number";
    return false;
  }
  out = static_cast<uint32_t>(value->number);
  return true;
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
  Json root;
  root.kind = Json::Kind::Object;
  root.members = {
      {"os", os}, {"systemModules", names(config.systemModules)}, {"withheldExports", names(config.withheldExports)}};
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
      else if (ReadCount(*os, "major", config.osMajor, &reason) && ReadCount(*os, "minor", config.osMinor, &reason) &&
               ReadCount(*os, "build", config.osBuild, &reason) && is64Bit)
        config.os64Bit = is64Bit->boolean;
    }
  }
  if (root && reason.empty() && ReadNames(*root, "systemModules", config.systemModules, &reason))
    ReadNames(*root, "withheldExports", config.withheldExports, &reason);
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

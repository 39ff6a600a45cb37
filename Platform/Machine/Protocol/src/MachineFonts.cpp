/*
 * Sets up fonts for a machine rooted at systemRoot. PrepareMachineFonts creates the Windows Fonts
 * folder under the drive root and copies in the six listed font files from a host folder. It then
 * writes a fontconfig file under the machine's own folder. That configuration points fontconfig at
 * the same Fonts folder, keeps fontconfig's cache under the machine folder, and maps the three
 * generic family names to the copied families. FontsFolder is the single place that defines the
 * fonts path, so the folder that is filled and the folder the configuration names always agree.
 */
#include <machine/MachineFonts.h>

#include <machine/DrivePath.h>

#include <filesystem>
#include <fstream>

namespace machine {
namespace {

// The files of fonts-dejavu-core, and the families fontconfig's generic
// names resolve to among them.
const char *const kDejaVuCore[] = {"DejaVuSans.ttf",          "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
                                   "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf",     "DejaVuSerif-Bold.ttf"};

// Escapes &, < and > so a path lands in element text as itself, e.g. "a&b<c" becomes
// "a&amp;b&lt;c". Quotes pass through unchanged because these values only ever sit between tags,
// never in attributes.
std::string XmlText(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string Configuration(const std::string &systemRoot) {
  std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<fontconfig>\n"
      "  <dir>" +
      XmlText(FontsFolder(systemRoot)) +
      "</dir>\n"
      "  <cachedir>" +
      XmlText(systemRoot + "/Machine/fontconfig") + "</cachedir>\n";
  // Each pair is a generic name and the family preferred for it, and one alias element is appended
  // per pair.
  const char *const generic[][2] = {
      {"sans-serif", "DejaVu Sans"}, {"serif", "DejaVu Serif"}, {"monospace", "DejaVu Sans Mono"}};
  for (const auto &alias : generic)
    text += std::string("  <alias><family>") + alias[0] + "</family><prefer><family>" + alias[1] +
            "</family></prefer></alias>\n";
  return text + "</fontconfig>\n";
}

}  // namespace

std::string FontsFolder(const std::string &systemRoot) { return DriveRoot(systemRoot) + "/Windows/Fonts"; }

std::string FontConfigFile(const std::string &systemRoot) { return systemRoot + "/Machine/fonts.conf"; }

bool PrepareMachineFonts(const std::string &systemRoot, const std::string &hostFolder, std::string *error) {
  namespace fs = std::filesystem;
  std::error_code failure;
  fs::path folder = FontsFolder(systemRoot);
  // An existing folder is not a failure, so preparing the same machine again passes this step.
  fs::create_directories(folder, failure);
  if (failure) {
    *error = folder.string() + ": " + failure.message();
    return false;
  }
  for (const char *name : kDejaVuCore) {
    fs::path source = fs::path(hostFolder) / name;
    // Files already present are kept and not overwritten, so a repeated run copies only what is
    // missing; a missing source is detected only by the copy failing.
    if (fs::exists(folder / name)) continue;
    if (!fs::copy_file(source, folder / name, failure)) {
      *error = source.string() + ": " + failure.message() + " (Debian's fonts-dejavu-core installs it)";
      return false;
    }
  }
  std::string file = FontConfigFile(systemRoot);
  // Truncation means every run rewrites the whole configuration from the current systemRoot.
  std::ofstream out(file, std::ios::trunc);
  out << Configuration(systemRoot);
  out.close();
  // The stream state is tested after close, so a failed flush of the buffered text is reported as
  // well as a failed open.
  if (!out) {
    *error = file + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace machine

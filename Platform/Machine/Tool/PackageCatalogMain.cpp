// The package's signing: writes a trust catalog (<machine/TrustStore.h>) of
// the SHA-256 digests of the package's programs, which the installation
// puts into a machine's Trust/ folder.
//   PackageCatalog <catalog file> <host file>=<installed name>...
// Exits 1, writing nothing, when a file cannot be read or a name is empty
// or holds a blank or a line break.
#include <cstdio>
#include <fstream>
#include <string>

#include <machine/TrustStore.h>

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: PackageCatalog <catalog file> <host file>=<installed name>...\n");
    return 2;
  }
  std::string text = "# The package's programs, by the SHA-256 digests of their files.\n";
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    const size_t equals = argument.rfind('=');
    const std::string file = argument.substr(0, equals), name = equals == std::string::npos ? "" : argument.substr(equals + 1);
    if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos) {
      std::fprintf(stderr, "PackageCatalog: no usable installed name in %s\n", argv[i]);
      return 1;
    }
    auto digest = machine::DigestOfFile(file);
    if (!digest) {
      std::fprintf(stderr, "PackageCatalog: cannot read %s\n", file.c_str());
      return 1;
    }
    text += machine::FormatTrustEntry({*digest, name});
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "PackageCatalog: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

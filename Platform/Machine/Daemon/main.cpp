// emhostd: the machine daemon. One instance per system root.
#include <cstdio>

#include "Daemon.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: emhostd <system root>\n");
    return 2;
  }
  machine::Daemon daemon(argv[1]);
  return daemon.Run();
}

// Entry point. The desktop host is not part of this build yet; until it lands the program reports
// where the vault lives and exits.
#include <cstdio>

#include "vault/paths.h"

int main() {
  std::printf("Grix 2.3.1: the desktop window is not built yet. Vault folder: %s\n",
              grix::vault::vault_dir().c_str());
  return 0;
}

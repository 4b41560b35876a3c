#include <cstdio>

int main() {
  std::fprintf(stderr, "qrx: not built yet\n");
  return 1;
}

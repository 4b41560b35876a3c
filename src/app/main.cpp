#include <cstdio>

int main() {
  std::fprintf(stderr, "vorn_lumsee: the station is not built yet\n");
  return 1;
}

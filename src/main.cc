#include <cstdio>

int main() {
  std::puts("lmr: not built yet");
  return 1;
}

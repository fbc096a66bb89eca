// The floor for start-up measurements: does next to nothing, but is linked with exactly the
// libraries lmr is linked with, so the dynamic loader does the same work for both.
#include <cstdio>

int main() {
  std::fputs("0.5.5\n", stdout);
  return 0;
}

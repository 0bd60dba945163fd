// A build of the program that never gets as far as its sign-in gate.
#include <unistd.h>

int main() {
  for (;;) pause();
}

// A build of the program that dies at once, before it could reach its sign-in gate.
#include <sys/resource.h>

#include <csignal>

int main() {
  // No core file in the application folder.
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  std::raise(SIGSEGV);
  return 0;
}

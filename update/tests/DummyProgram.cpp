// Stands in for Morlune in the restart tests: writes "<its path>.ran" holding its path, its
// parent's process id and its arguments, one a line.
#include <unistd.h>

#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::ofstream out(std::string(argv[0]) + ".ran");
  out << argv[0] << "\n" << getppid() << "\n";
  for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  return 0;
}

// Stands in for started programs (an app, the file manager, the sandbox's spawn tool): appends
// its working folder and its arguments, one per line, to "<its own file>.record", then ends.

#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  std::ofstream out(self.string() + ".record", std::ios::app);
  out << "cwd=" << std::filesystem::current_path().string() << "\n";
  for (int i = 1; i < argc; ++i) out << "arg=" << argv[i] << "\n";
  out << "end\n";
  return 0;
}

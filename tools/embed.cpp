// Build-time helper: turns a file into a C++ source defining a std::string_view of its bytes.
// Usage: embed <input> <symbol> <output.cpp>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed <input> <symbol> <output.cpp>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "embed: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string sym = argv[2];
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << "// Generated from " << argv[1] << "; do not edit.\n#include <string_view>\n"
      << "static const unsigned char data_[] = {";
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 24 == 0) out << "\n";
    out << static_cast<unsigned>(static_cast<unsigned char>(data[i])) << ",";
  }
  out << "0};\nnamespace tamsel::embedded {\nextern const std::string_view " << sym << ";\n"
      << "const std::string_view " << sym << "(reinterpret_cast<const char*>(data_), " << data.size()
      << ");\n}\n";
  return out ? 0 : 1;
}

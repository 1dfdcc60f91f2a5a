// Reading the fixtures that the build made for the x86 tests: whole files and their lines.
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modhost/x86/types.h"

namespace modhost_test {

inline std::vector<mh::u8> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> linesOf(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace modhost_test

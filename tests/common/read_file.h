// A whole file's bytes as a string (empty when it cannot be read), for tests that check what
// a program wrote.
#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

inline std::string readFileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A text file a program wrote, its lines ended by "\n" (a Windows program's text files and
// console output end them by "\r\n").
inline std::string readTextLines(const std::filesystem::path& path) {
    std::string text = readFileText(path);
    std::erase(text, '\r');
    return text;
}

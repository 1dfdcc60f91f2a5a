// A mod as its author would write it in C++, built with mingw's own start files and its static
// C++ runtime: virtual calls, new and delete, static constructors, and an exception thrown and
// caught inside the mod by the unwinder linked into it (guest code like the rest).
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "report.h"

namespace {

struct Shape {
    virtual ~Shape() = default;
    virtual double area() const = 0;
    virtual const char* name() const = 0;
};

struct Square : Shape {
    explicit Square(double side) : side(side) {}
    double area() const override { return side * side; }
    const char* name() const override { return "square"; }
    double side;
};

struct Circle : Shape {
    explicit Circle(double radius) : radius(radius) {}
    double area() const override { return 3.14159265358979 * radius * radius; }
    const char* name() const override { return "circle"; }
    double radius;
};

int destroyed = 0;
struct Counted {
    ~Counted() { ++destroyed; }
};

// Made by the static constructors while the DLL starts, before Init.
struct Registry {
    Registry() { names.push_back("made before Init"); }
    std::vector<std::string> names;
};
Registry registry;

int parse(const std::string& text) {
    Counted guard;
    if (text.empty() || text[0] < '0' || text[0] > '9') throw std::invalid_argument("not a number: " + text);
    return std::stoi(text);
}

}  // namespace

struct ModInfo {
    int version;
    void (*init)(const char*, const void*, int);
    int lists[8];
};
extern "C" {
__declspec(dllexport) ModInfo ZPRModInfo = {1, nullptr, {}};
}

extern "C" __declspec(dllexport) void Init(const char* path, const void*, int index) {
    const char* folder = std::strrchr(path, '\\');   // its folder's own name, after a backslash
    report("realistic C++ mod: ...%s, index %d", folder ? folder : path, index);
    report("static constructor: %s", registry.names.empty() ? "did not run" : registry.names.front().c_str());

    std::vector<std::unique_ptr<Shape>> shapes;
    shapes.push_back(std::make_unique<Square>(2.0));
    shapes.push_back(std::make_unique<Circle>(1.0));
    for (const auto& shape : shapes) report("%s: %.2f", shape->name(), shape->area());
    shapes.clear();

    int* numbers = new int[1000];
    for (int k = 0; k < 1000; ++k) numbers[k] = k;
    long sum = 0;
    for (int k = 0; k < 1000; ++k) sum += numbers[k];
    delete[] numbers;
    report("new and delete: sum %ld", sum);

    try {
        report("parsed %d", parse("12"));
        parse("x");
        report("no exception");
    } catch (const std::invalid_argument& e) {
        report("caught: %s, %d guards destroyed", e.what(), destroyed);
    }
}

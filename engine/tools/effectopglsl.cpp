#include "engine/effectopcode.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// Build step: writes the effect op codes as the GLSL defines the effect shaders include, so the
// shaders take their modes from the same table as the code that runs them.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.glsl>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path target(argv[1]);
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << effectOpGlslDefines();
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::fprintf(stderr, "cannot replace %s: %s\n", target.c_str(), error.message().c_str());
        return 1;
    }
    return 0;
}

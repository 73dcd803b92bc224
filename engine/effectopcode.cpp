#include "engine/effectopcode.h"

#include <cctype>

namespace
{

// "BrightContrast" -> "BRIGHT_CONTRAST", "GNoise" -> "GNOISE", "BadTv" -> "BAD_TV".
std::string upperWords(const char *name)
{
    std::string out;
    unsigned char previous = 0;
    for (const char *p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (std::isupper(c) && (std::islower(previous) || std::isdigit(previous)))
            out += '_';
        out += static_cast<char>(std::toupper(c));
        previous = c;
    }
    return out;
}

} // namespace

std::string effectOpGlslDefines()
{
    std::string text = "// The effect op codes, written by the build from engine/effectopcode.h.\n";
    for (const EffectOpCodeName &entry : kEffectOpCodeNames) {
        text += "#define FX_OP_" + upperWords(entry.name) + ' ' +
                std::to_string(static_cast<std::int32_t>(entry.code)) + '\n';
    }
    return text;
}

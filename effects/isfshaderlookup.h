#pragma once

#include <QString>
#include <QVariantList>

// The effect compiler's view of the ISF shader library: it resolves keys and reads the
// catalogue, nothing more, so the compiler does not depend on the library's service.
class IsfShaderLookup
{
public:
    virtual ~IsfShaderLookup();
    // -1 when the key names no shader.
    virtual int indexOfKey(const QString &key) const = 0;
    virtual QVariantList catalog() const = 0;

    // The library of the process, or null while there is none.
    static IsfShaderLookup *current();
    static void setCurrent(IsfShaderLookup *lookup);
    // Clears the registration only when `lookup` is the one registered.
    static void clearCurrent(IsfShaderLookup *lookup);
};

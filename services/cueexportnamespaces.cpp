#include "services/cueexportnamespaces.h"

const QString consoleDriverNamespace = QStringLiteral("http://www.highend.com/Driver");
const QString consoleCommonNamespace = QStringLiteral("http://www.highend.com/Common");
const QString xmlSchemaInstanceNamespace =
    QStringLiteral("http://www.w3.org/2001/XMLSchema-instance");

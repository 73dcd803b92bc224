#pragma once

#include <QString>
#include <QStringList>

// The per-user data folder, decided on the first call and cached for the run: "ZOMO-test"
// beside the executable for the "--selftest" and "--aitooltest" runs, else "ZOMO" beside the
// executable when writable, else $XDG_DATA_HOME (or ~/.local/share) + "/ZOMO". Created when
// missing. Takes the program's folder and arguments from the application object (from the
// process itself while there is none yet). Safe from any thread.
QString userDataDir();

// The same decision, uncached, for a given program folder and argument list.
QString decideUserDataDir(const QString &programDir, const QStringList &arguments);

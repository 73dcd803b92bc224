#pragma once

#include <QString>

class QObject;

// One interactive instance per user and login session: a lock file in the runtime folder
// holds the program, and a local socket carries a second launch's "show the interface"
// request to the running instance, which answers it on its 300 ms poll.
class SingleInstance
{
public:
    // True when this process is the instance. Otherwise another instance holds the program:
    // it has been asked to show its interface (and its window brought forward when found),
    // and the caller ends the run with exit code 0.
    static bool check();

    // The running side, once the main window is loaded: listen for requests and poll them.
    static bool listen(QObject *root);

    // One poll tick: answers every request that arrived since the last tick once.
    static void pollShowUiEvent(QObject *root);

    static QString lockFilePath();
    static QString requestSocketPath();

private:
    static bool deliverShowRequest();
    static bool bringRunningInstanceForward();
};

// Saves and autosaves one show over and over until it is killed; prints each finished version.

#include "projectkillshow.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    ProjectKillShow show(QString::fromLocal8Bit(argv[1]));
    for (int n = 1;; ++n) {
        show.setVersion(n);
        if (!show.logic.saveProjectToDir(true))
            return 3;
        if (!show.logic.doAutoSave().isEmpty())
            return 4;
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}

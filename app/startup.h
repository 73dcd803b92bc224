#pragma once

#include <QStringList>
#include <QtGlobal>

class QElapsedTimer;

// The process entry: decides which run this is (vector-file child, self-test, golden, tool
// test or load bench, or the interactive run) and carries it out; returns the exit code.
int zmMain(int argc, char **argv);

// Options any of which makes a self-test run (whole arguments, case-sensitive).
const QStringList &selfTestOptions();

// Milliseconds since the splash began (-1 before that).
qint64 bootElapsedMs();

void logBootMilestone(const QElapsedTimer &bootTimer, const char *step);

#include "diagnostics/selftest.h"

#include "diagnostics/selftestharness.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <variant>

namespace
{

constexpr const auto &kRows = selfTestTable;

using Entry = std::variant<std::monostate, SelfTestNoArgs, SelfTestWithList, SelfTestWithText,
                           SelfTestWithBench>;

// Filled before main by the tests' own source files; a row without an entry is not built.
std::array<Entry, kRows.size()> &entries()
{
    static std::array<Entry, kRows.size()> table;
    return table;
}

SelfTestWithList &goldenEntry()
{
    static SelfTestWithList entry = nullptr;
    return entry;
}

int rowOfOption(const QString &option)
{
    for (size_t i = 0; i < kRows.size(); ++i) {
        if (option == QLatin1String(kRows[i].option))
            return int(i);
    }
    return -1;
}

template <typename Fn> bool addEntry(const char *entryName, Fn entry)
{
    const int row = selfTestRowOfEntry(entryName);
    if (row < 0) {
        qWarning("[selftest] %s is not an entry of the self-test table - not added", entryName);
        return false;
    }
    if (!entry || !selfTestEntryFits<Fn>(kRows[row].arg)) {
        qWarning("[selftest] %s: the entry does not take what %s passes - not added", entryName,
                 kRows[row].option);
        return false;
    }
    Entry &slot = entries()[row];
    if (!std::holds_alternative<std::monostate>(slot)) {
        qWarning("[selftest] %s: %s already has an entry - the second one is not added", entryName,
                 kRows[row].option);
        return false;
    }
    slot = entry;
    return true;
}

int notBuilt(const char *option)
{
    qInfo("[selftest] %s: this test is not part of this build -> RED", option);
    return 1;
}

// Rows 87 and 88: the media path and the bench options; only the bench writes the report file.
int runMediaRow(const SelfTestRow &row, const Entry &entry, const QStringList &args)
{
    const bool bench = row.arg == SelfTestArg::Bench;
    const SelfTestBenchOptions options = parseSelfTestBenchOptions(args, QLatin1String(row.option));

    QFile reportFile(selfTestReportPath());
    QTextStream report;
    // A report that cannot be opened is no reason to stop: the log still gets every line.
    if (bench && reportFile.open(QIODevice::WriteOnly | QIODevice::Text)) {
        report.setDevice(&reportFile);
        setSelfTestReportStream(&report);
    }
    const auto detach = qScopeGuard([] { setSelfTestReportStream(nullptr); });

    if (options.mediaPath.isEmpty() || !QFileInfo(options.mediaPath).isFile()) {
        selfTestLog(QStringLiteral("USAGE: zomo --selftest <media> [--secs N] [--fps N] "
                                   "[--layers N] [--size WxH]"));
        selfTestLog(QStringLiteral("RED: media file missing (%1)").arg(options.mediaPath));
        return 1;
    }
    if (const auto *fn = std::get_if<SelfTestWithBench>(&entry))
        return (*fn)(options);
    if (const auto *fn = std::get_if<SelfTestWithText>(&entry))
        return (*fn)(options.mediaPath);
    selfTestLog(QStringLiteral("%1: this test is not part of this build -> RED")
                    .arg(QLatin1String(row.option)));
    return 1;
}

int runRow(int index, const QStringList &args)
{
    const SelfTestRow &row = kRows[index];
    const Entry &entry = entries()[index];
    const QString option = QLatin1String(row.option);
    switch (row.arg) {
    case SelfTestArg::None:
        if (const auto *fn = std::get_if<SelfTestNoArgs>(&entry))
            return (*fn)();
        break;
    case SelfTestArg::List:
        if (const auto *fn = std::get_if<SelfTestWithList>(&entry))
            return (*fn)(args);
        break;
    case SelfTestArg::Path:
        if (const auto *fn = std::get_if<SelfTestWithText>(&entry))
            return (*fn)(selfTestPathArgument(args, option));
        break;
    case SelfTestArg::OptionalWord:
        if (const auto *fn = std::get_if<SelfTestWithText>(&entry))
            return (*fn)(selfTestWordArgument(args, option));
        break;
    case SelfTestArg::MediaPath:
    case SelfTestArg::Bench:
        return runMediaRow(row, entry, args);
    }
    return notBuilt(row.option);
}

} // namespace

int zmRunSelfTests(const QStringList &args)
{
    for (size_t i = 0; i < kRows.size(); ++i) {
        if (args.contains(QLatin1String(kRows[i].option)))
            return runRow(int(i), args);
    }
    // The caller's option list may hold an option this table does not know; a run that
    // could not happen is never reported as passed.
    qInfo("[selftest] no option of the self-test table is on the command line -> RED");
    return 1;
}

int zmRunGoldenTest(const QStringList &args)
{
    if (SelfTestWithList entry = goldenEntry())
        return entry(args);
    const char *option =
        args.contains(QStringLiteral("--golden-write")) ? "--golden-write" : "--golden";
    qInfo("[golden] %s: this test is not part of this build -> RED", option);
    return 1;
}

QStringList selfTestDispatchOrder()
{
    QStringList options;
    for (const SelfTestRow &row : kRows)
        options.append(QLatin1String(row.option));
    return options;
}

SelfTestBenchOptions parseSelfTestBenchOptions(const QStringList &args, const QString &option)
{
    SelfTestBenchOptions o;
    const qsizetype at = args.indexOf(option);
    for (qsizetype i = at < 0 ? args.size() : at + 1; i < args.size(); ++i) {
        const QString &a = args[i];
        int *number = a == QLatin1String("--secs")     ? &o.secs
                      : a == QLatin1String("--fps")    ? &o.fps
                      : a == QLatin1String("--layers") ? &o.layers
                                                       : nullptr;
        if (number) {
            if (i + 1 < args.size())
                *number = args[++i].toInt(); // no number reads as 0
            continue;
        }
        if (a == QLatin1String("--size")) {
            if (i + 1 < args.size()) {
                const QStringList sides = args[++i].split(QLatin1Char('x'));
                if (sides.size() == 2) {
                    o.width = sides[0].toInt();
                    o.height = sides[1].toInt();
                }
            }
            continue;
        }
        if (!a.startsWith(QLatin1String("--")) && o.mediaPath.isEmpty())
            o.mediaPath = a;
    }
    o.secs = std::clamp(o.secs, 5, 3600);
    o.fps = std::clamp(o.fps, 1, 240);
    o.layers = std::clamp(o.layers, 1, 32);
    if (o.width < 1 || o.height < 1) {
        o.width = 1920;
        o.height = 1080;
    }
    return o;
}

QString selfTestPathArgument(const QStringList &args, const QString &option)
{
    const qsizetype at = args.indexOf(option);
    if (at < 0)
        return {};
    for (qsizetype i = at + 1; i < args.size(); ++i) {
        if (!args[i].startsWith(QLatin1String("--")))
            return args[i];
    }
    return {};
}

QString selfTestWordArgument(const QStringList &args, const QString &option)
{
    const qsizetype at = args.indexOf(option);
    if (at < 0 || at + 1 >= args.size() || args[at + 1].startsWith(QLatin1String("--")))
        return {};
    return args[at + 1];
}

QString selfTestReportPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/LOG/selftest-report.txt");
}

bool zmAddSelfTest(const char *entryName, SelfTestNoArgs entry)
{
    return addEntry(entryName, entry);
}

bool zmAddSelfTest(const char *entryName, SelfTestWithList entry)
{
    return addEntry(entryName, entry);
}

bool zmAddSelfTest(const char *entryName, SelfTestWithText entry)
{
    return addEntry(entryName, entry);
}

bool zmAddSelfTest(const char *entryName, SelfTestWithBench entry)
{
    return addEntry(entryName, entry);
}

bool zmAddGoldenTest(SelfTestWithList entry)
{
    if (!entry)
        return false;
    if (goldenEntry()) {
        qWarning(
            "[golden] the golden-frame test already has an entry - the second one is not added");
        return false;
    }
    goldenEntry() = entry;
    return true;
}

bool selfTestIsBuilt(const QString &option)
{
    const int row = rowOfOption(option);
    return row >= 0 && !std::holds_alternative<std::monostate>(entries()[row]);
}

bool goldenTestIsBuilt()
{
    return goldenEntry() != nullptr;
}

SelfTestEntryHold::SelfTestEntryHold(const char *entryName) : m_row(selfTestRowOfEntry(entryName))
{
    if (m_row < 0)
        return;
    Entry &slot = entries()[m_row];
    if (std::holds_alternative<std::monostate>(slot))
        return;
    m_entry = std::make_shared<Entry>(slot);
    slot = std::monostate();
}

SelfTestEntryHold::~SelfTestEntryHold()
{
    if (m_entry)
        entries()[m_row] = *static_cast<const Entry *>(m_entry.get());
}

#pragma once

#include <QObject>
#include <QRecursiveMutex>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// One worked example shader for the assistant.
struct IsfPattern {
    QString name;
    QString path;
    QString title; // DESCRIPTION, white space simplified
    QStringList tags;
    bool user = false;
    QString error; // "cannot open", "no ISF JSON header" or "bad JSON: ..."
};

// What the assistant reads before it writes or explains an ISF shader: the dialect this build
// runs (spec) and the worked patterns of the shipped folder beside the program and of the
// user's own folder, where a file named like a shipped pattern replaces it.
class IsfKnowledge : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    explicit IsfKnowledge(QObject *parent = nullptr);
    ~IsfKnowledge() override;

    int count() const;

    Q_INVOKABLE QString shippedFolder() const;
    Q_INVOKABLE QString userFolder() const;
    Q_INVOKABLE bool revealFolder();
    Q_INVOKABLE int scan();
    Q_INVOKABLE QString spec() const;
    Q_INVOKABLE QString index() const;
    Q_INVOKABLE QString patternSource(const QString &name) const;
    Q_INVOKABLE QVariantList catalog() const;

    // Reads one folder's patterns into the list (see scan).
    void scanFolder(const QString &folder, bool user);

signals:
    void changed();

private:
    mutable QRecursiveMutex m_mutex;
    QList<IsfPattern> m_patterns;
};

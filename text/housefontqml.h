#pragma once

#include <QObject>
#include <QString>

// The house family names for the interface documents, set as the context property "HouseFont"
// by start-up. Not a QML type.
class HouseFontQml : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString mono READ mono CONSTANT)
    Q_PROPERTY(QString ui READ ui CONSTANT)

public:
    explicit HouseFontQml(QObject *parent = nullptr);

    QString mono() const;
    QString ui() const;
};

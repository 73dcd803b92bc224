#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

// The program's own font families, carried in the resources under ":/fonts/". Two of them are
// the house families used by name: a monospaced one for numbers and technical labels and a
// sans-serif one for the interface; the others serve the interface themes.

// The two house families by name, fixed before main runs.
extern const QString houseMonoFamilyName;
extern const QString houseUiFamilyName;

// Registers every house font file with the application font database. Only the first call
// does anything (a non-zero ZOMO_NO_HOUSE_FONTS makes it load nothing). Needs the application
// object; GUI thread.
void loadHouseFonts();

// What the loader registered, in load order: the resource paths and their application font ids.
QStringList houseFontFiles();
QList<int> houseFontIds();

QString houseMonoFamily();
QString houseUiFamily();

// Fonts of the house families with the pixel size (at least 1) and the weight (1..1000).
QFont houseMonoFont(int pixelSize, int weight);
QFont houseUiFont(int pixelSize, int weight);

// The product wordmark: the interface family at weight 400, letters spaced pixel size / 30.
QFont wordmarkFont(int pixelSize);
QString wordmarkText();

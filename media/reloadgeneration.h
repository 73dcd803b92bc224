#pragma once

#include <QByteArray>
#include <QString>

// The interface appends "#g" and a number to a media reference to make every user reopen a file
// that changed in place; the file on disk is the reference without it. The tag is always added at
// the end of the reference, so only the last "#g" counts: a folder or file name that itself holds
// "#g" and digits keeps them. The text is cut before the last "#g" when one or more ASCII digits
// and nothing else follow it; any other text is returned unchanged.
QString stripReloadGeneration(const QString &path);
// The same rule over UTF-8 bytes, as a path goes to FFmpeg.
QByteArray stripReloadGeneration(const QByteArray &utf8Path);

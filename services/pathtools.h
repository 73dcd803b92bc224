#pragma once

#include <QString>

// Path helpers shared by every FileIO operation and by native components.

// A "file:" URL (prefix case-sensitive, parsed leniently) becomes its local file, a drive path
// ("file:///F:/a" is "F:/a") included; any other text comes back unchanged.
QString localPathOf(const QString &text);

// localPathOf, then backslashes turned into "/" and the path cleaned ("." and "..", doubled
// and trailing separators). Empty stays empty.
QString cleanLocalPath(const QString &text);

// The part of path after dir and one "/", compared without regard to case; "" when path is
// not strictly under dir (also when the part left climbs out of it with "..") or either is
// empty.
QString relativeUnder(const QString &path, const QString &dir);

// "ext/" + first 8 hex digits of SHA-1(lower-cased folder) + "/" + file name: names a media
// file outside the project folder the same way on every machine of a show.
QString syncExtRelPath(const QString &absPath);

#pragma once

#include <QString>

// The XML namespaces of the lighting-console cue-list export: the console maker's driver schema
// (the root element's default namespace and the first half of its schema location), its common
// schema (elements such as "History" and "Origin") and the W3C schema-instance namespace, bound
// to the prefix "n1" on the root element.
extern const QString consoleDriverNamespace;
extern const QString consoleCommonNamespace;
extern const QString xmlSchemaInstanceNamespace;

#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The arithmetic that number fields accept: "+5", "*2" and "/4" act on the current value,
// "2+3*4" and "(2+3)*4" are worked out, a comma is a decimal point. Anything else is refused as
// NaN, which the fields take as "keep the old value"; so are parentheses nested more than 100
// deep.
class ArithmeticEntry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ArithmeticEntry(QObject *parent = nullptr);

    // The typed text's value; the current value itself for an empty entry; NaN when invalid.
    Q_INVOKABLE QJSValue evalNum(const QJSValue &text, const QJSValue &cur) const;

    // Same, with the current value already in its text form ("undefined" for none).
    static double evaluate(const QString &text, const QString &curText, double cur);
    // The value of an expression of numbers, + - * / and parentheses; NaN when invalid or not
    // finite.
    static double evaluateExpression(const QString &expr);
};

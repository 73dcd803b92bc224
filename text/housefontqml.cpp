#include "text/housefontqml.h"

#include "text/housefonts.h"

HouseFontQml::HouseFontQml(QObject *parent) : QObject(parent) {}

QString HouseFontQml::mono() const
{
    return houseMonoFamily();
}

QString HouseFontQml::ui() const
{
    return houseUiFamily();
}

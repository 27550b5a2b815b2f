#pragma once

// Readers of diagram file values: a missing or mistyped value takes its
// default, numbers are kept finite and inside the range the editor can show.

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <algorithm>
#include <cmath>

namespace diagramjson {

// Positions are kept within this distance of the sheet's origin, sizes below SizeLimit.
constexpr double CoordinateLimit = 1.0e6;
constexpr double SizeLimit = 1.0e5;

inline double number(const QJsonValue& value, double fallback, double minimum, double maximum)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (!std::isfinite(number))
        return fallback;
    return std::clamp(number, minimum, maximum);
}

inline double number(const QJsonObject& object, const QString& key, double fallback, double minimum,
                     double maximum)
{
    return number(object.value(key), fallback, minimum, maximum);
}

inline double coordinate(const QJsonObject& object, const QString& key, double fallback)
{
    return number(object, key, fallback, -CoordinateLimit, CoordinateLimit);
}

inline double rotation(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    const double degrees = value.isDouble() ? value.toDouble() : 0.0;
    if (!std::isfinite(degrees))
        return 0.0;
    // Turns beyond a hundred full circles only lose precision: bring them back.
    return std::fabs(degrees) > 36000.0 ? std::fmod(degrees, 360.0) : degrees;
}

inline int integer(const QJsonObject& object, const QString& key, int fallback, int minimum, int maximum)
{
    return int(number(object, key, fallback, minimum, maximum));
}

inline QString string(const QJsonObject& object, const QString& key, const QString& fallback = QString())
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
}

inline QColor color(const QJsonObject& object, const QString& key, const char* fallback)
{
    const QColor color(string(object, key));
    return color.isValid() ? color : QColor(QLatin1String(fallback));
}

} // namespace diagramjson

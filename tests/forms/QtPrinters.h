/*
 * Overloads gtest's PrintTo hook for Qt value types. The functions sit in the global namespace,
 * where the Qt types are, because gtest finds them through the argument's namespace.
 */
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable gtest output for the Qt values the widget tests compare.
inline void PrintTo(const QString& Value, std::ostream* Out)
{
    *Out << '"' << Value.toStdString() << '"';
}
inline void PrintTo(const QStringList& Value, std::ostream* Out)
{
    *Out << '{' << Value.join(", ").toStdString() << '}';
}
inline void PrintTo(const QSize& Value, std::ostream* Out)
{
    *Out << Value.width() << 'x' << Value.height();
}
inline void PrintTo(const QPoint& Value, std::ostream* Out)
{
    *Out << Value.x() << ',' << Value.y();
}
// Position first, then size: a rectangle at 152,232 prints as "152,232 131x25".
inline void PrintTo(const QRect& Value, std::ostream* Out)
{
    *Out << Value.x() << ',' << Value.y() << ' ' << Value.width() << 'x' << Value.height();
}

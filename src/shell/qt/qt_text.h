#pragma once
// Small conversions between the program's texts and colours and Qt's.

#include <QColor>
#include <QString>
#include <string>

namespace shell::qt {

inline QString toQ(const std::string& s) { return QString::fromStdString(s); }
inline std::string fromQ(const QString& s) { return s.toStdString(); }

// Windows colour encoding: red in the lowest byte, green, blue.
inline QColor colorFromWin(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline int winFromColor(const QColor& c) { return c.red() + c.green() * 256 + c.blue() * 65536; }

// A caption with the platform's access-key marker "\<" as Qt writes it ("&"):
// "\<Apply" -> "&Apply"; a literal "&" is doubled.
QString accessKeyCaption(const std::string& caption);

}  // namespace shell::qt

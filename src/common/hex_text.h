// The HEX form of raw bytes and the hexadecimal digit rule.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// The HEX form that every display of raw bytes uses, and the digit rule every HEX reader shares.
namespace common {

// Each byte as two upper-case hexadecimal digits, separated by single spaces ("0D 0A 41").
QString hex_form(const QByteArray &data);

// 0-15 for 0-9, a-f, A-F; -1 for any other character.
int digit_value(QChar c);

} // namespace common

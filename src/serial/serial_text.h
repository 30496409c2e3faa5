// The serial tab's text rules, free of widgets: received chunks, echo, suffix, reply, port list.
#pragma once

#include "common/serial_port_handle.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The text rules of the serial tab, free of widgets.
namespace serial {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence).
// A byte-order mark stays in the text as U+FEFF. Returns false, *text untouched, if data is not
// valid UTF-8.
bool decode_utf8_strict(const QByteArray &data, QString *text);
// Offset of the first byte that starts no valid UTF-8 sequence, or -1 if data is valid.
int utf8_error_offset(const QByteArray &data);

// What a received chunk shows as: its strict UTF-8 text, or the HEX form of the whole chunk when
// hex_mode is on or the chunk is not valid UTF-8.
QString chunk_text(const QByteArray &data, bool hex_mode);

// How many of the received bytes one chunk takes when at most max_bytes may go: all of them if
// they fit; else about max_bytes, cut where the bytes could have come apart by themselves without
// showing differently: never inside a UTF-8 sequence (the chunk would show as HEX) nor between the
// CR and the LF of a pair (they would show as two line breaks).
qint64 chunk_cut(const QByteArray &data, qint64 max_bytes);

// Bounds of what one poll may take: it starts at the smallest and follows how long showing a
// whole poll took, so text floods are taken fast and costly ones (binary, HEX) stay short.
constexpr qint64 kSmallestPoll = 64 * 1024;
constexpr qint64 kLargestPoll = 1024 * 1024;
constexpr qint64 kPollBudgetNs = 4 * 1000 * 1000;
// The bound for the next poll, after one that took `taken` bytes under `bound` and spent
// `elapsed_ns` showing them: doubled when a full poll took under half the budget, halved when a
// poll went over it, kept otherwise; always within the two bounds above.
qint64 next_poll_bound(qint64 bound, qint64 taken, qint64 elapsed_ns);

// The suffix field turned into bytes: "\r" and "\n" (backslash and letter) become CR and LF, in
// that order of replacement; nothing else is interpreted.
QByteArray suffix_bytes(const QString &field);

// True if text holds a character below U+0020 other than CR, LF and tab.
bool has_control_characters(const QString &text);

// The escaped form of a text: backslash, tab, LF, CR, quotes and non-printable characters (Unicode
// categories Cc, Cf, Cs, Co, Cn, Zl, Zp, Zs except the space) written as escapes.
QString escaped_form(const QString &text);

// The echo of a send: "[Send] {text}\n", the text escaped (text mode only) when it holds control
// characters.
QString echo_line(const QString &send_text, bool hex_send);

// The bytes of an automatic reply: the text without spaces read as HEX pairs when hex_send is on
// and that reading works, otherwise the text's UTF-8.
QByteArray auto_reply_bytes(const QString &reply_text, bool hex_send);

// CR LF pairs and lone CRs become LF.
QString normalize_line_ends(const QString &text);

// The port box's items: pattern matches first, then library ports not yet listed, without doubles,
// sorted by plain character-code order.
QStringList merged_port_list(const QStringList &pattern_matches, const QStringList &library_ports);

// Line settings from the boxes' texts; unknown texts give none / one.
SerialParity parity_from_text(const QString &text);
SerialStopBits stop_bits_from_text(const QString &text);
// "5" to "8"; any other text gives 8.
int data_bits_from_text(const QString &text);
// "NONE", "RTS/CTS", "XON/XOFF"; any other text gives none.
SerialFlowControl flow_control_from_text(const QString &text);
// The box texts of settings, the inverse of the readers above.
QString parity_text(SerialParity parity);
QString stop_bits_text(SerialStopBits stop_bits);
QString flow_control_text(SerialFlowControl flow);

// A typed baud rate: digits only (blanks around them allowed), 1 to INT_MAX; -1 for anything else.
qint64 baud_rate_from_text(const QString &text);

// The settings in the usual short form: "115200 8N1", "9600 7E2", "1200 5M1.5".
QString line_settings_text(const SerialSettings &settings);

// How long a write may see the device take no byte before it fails: the time of 64 characters at
// the settings' rate and framing, but at least 2 s.
int no_progress_limit_ms(const SerialSettings &settings);

} // namespace serial

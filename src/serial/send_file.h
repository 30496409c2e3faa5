// Reading a text file into the send box: regular files only, up to a size limit, strict UTF-8.
#pragma once

#include <QString>

namespace serial {

// The send box is an editor: every keystroke, send and echo handles its whole text. At 1 MiB
// loading, editing and sending each stay well under a second; a larger file is data for a transfer
// tool rather than text to edit.
constexpr qint64 kSendFileLimit = 1024 * 1024;

struct SendFile {
    enum class Status { Ok, CannotRead, NotRegular, TooLarge, NotUtf8 };
    Status status = Status::CannotRead;
    QString text;      // Ok: the file's text, CR LF and lone CR turned into LF
    qint64 size = 0;   // TooLarge: the file's size in bytes
    QString error;     // CannotRead: the system's message
    qint64 bad_offset = 0; // NotUtf8: where the first invalid byte is, and its value
    unsigned char bad_byte = 0;
};

// A FIFO, device or directory is refused without being opened for a read, so nothing blocks and no
// device acts on an open.
SendFile read_send_file(const QString &path, qint64 limit = kSendFileLimit);

} // namespace serial

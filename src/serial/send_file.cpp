// read_send_file: the checks and the read behind loading the send box from a file.
#include "serial/send_file.h"

#include "serial/serial_text.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace serial {

namespace {

// Loads a file for the send box in stages: check the path, open it, check the open descriptor
// again, read, decode, and normalize the line ends. The first stage that fails decides the status
// and returns. The result starts as CannotRead, so system errors fill in only the message.
QString system_message(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

SendFile read_send_file(const QString &path, qint64 limit)
{
    SendFile out;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        out.error = system_message(errno);
        return out;
    }
    // stat follows symbolic links, so a link to a regular file passes. A file of exactly limit
    // bytes passes the size check below.
    if (!S_ISREG(st.st_mode)) {
        out.status = SendFile::Status::NotRegular;
        return out;
    }
    if (st.st_size > limit) {
        out.status = SendFile::Status::TooLarge;
        out.size = st.st_size;
        return out;
    }
    // Without blocking, in case the path was swapped for a FIFO since the check.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        out.error = system_message(errno);
        return out;
    }
    // Checked on the descriptor, because the path may name another file by now than the one stat
    // saw.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.status = SendFile::Status::NotRegular;
        return out;
    }
    QByteArray bytes;
    // The extra byte makes growth visible: a file at the limit of 1048576 gets a buffer of
    // 1048577, and filling that last byte means it is too large.
    bytes.resize(int(std::min<qint64>(limit, std::max<qint64>(st.st_size, 0))) + 1);
    qint64 got = 0;
    while (got < bytes.size()) {
        // A read may return fewer bytes than asked for, so the loop goes on until end of file or a
        // full buffer.
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n > 0) {
            got += n;
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        // The message is taken before close, which may change errno.
        out.error = system_message(errno);
        ::close(fd);
        return out;
    }
    // A file that grew past the limit since the check.
    if (got > limit) {
        struct stat now {};
        out.size = ::fstat(fd, &now) == 0 ? std::max<qint64>(now.st_size, got) : got;
        ::close(fd);
        out.status = SendFile::Status::TooLarge;
        return out;
    }
    ::close(fd);
    bytes.truncate(int(got));
    QString text;
    if (!decode_utf8_strict(bytes, &text)) {
        out.status = SendFile::Status::NotUtf8;
        // The offset is looked up only after decoding has failed, and it indexes the raw bytes,
        // not the decoded characters.
        out.bad_offset = utf8_error_offset(bytes);
        out.bad_byte = static_cast<unsigned char>(bytes.at(int(out.bad_offset)));
        return out;
    }
    out.status = SendFile::Status::Ok;
    out.text = normalize_line_ends(text);
    return out;
}

} // namespace serial

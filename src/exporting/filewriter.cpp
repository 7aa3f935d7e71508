/*
 * Shared plumbing of every file writer. open() stores the path and layout, rejects a layout
 * without level-0 columns, sets the text encoder, opens a QSaveFile and calls the format's
 * begin(). Output gathers in a byte buffer that is written out whenever it passes 64 KiB. commit()
 * calls end(), flushes the buffer, appends any adopted scratch file and only then commits the
 * QSaveFile, so the target file is replaced only after everything was written.
 */
#include "exporting/filewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace exporting {

// Every write failure ends in a db::Error with ErrorCode::General; WHY, such as the system's error
// text, follows the sentence when it is given.
void failWrite(const QString& path, const QString& why)
{
    QString text = QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden.").arg(QDir::toNativeSeparators(path));
    if (!why.isEmpty())
        text += QLatin1Char(' ') + why;
    throw db::Error(db::ErrorCode::General, text);
}

void FileWriter::open(const QString& path, const Layout& layout)
{
    path_ = path;
    layout_ = layout;
    if (layout_.levels.empty() || layout_.levels[0].empty())
        throw db::Error(db::ErrorCode::General, QStringLiteral("Es ist keine Spalte für den Export gewählt."));
    encoder_ = QStringEncoder(layout_.encoding == Encoding::Ansi ? "windows-1252" : "UTF-8",
                              QStringConverter::Flag::Default);
    file_ = std::make_unique<QSaveFile>(path);
    if (!file_->open(QIODevice::WriteOnly))
        failWrite(path, file_->errorString());
    begin();
}

void FileWriter::put(const QString& text)
{
    // Encoded straight into the buffer, which keeps its room between flushes.
    const qsizetype at = buffer_.size();
    // requiredSpace() is an upper bound for the encoded size; the buffer is grown by it and then
    // cut back to the bytes actually written.
    buffer_.resize(at + encoder_.requiredSpace(text.size()));
    char* end = encoder_.appendToBuffer(buffer_.data() + at, text);
    buffer_.resize(end - buffer_.constData());
    // The threshold 1 << 16 is 65536 bytes; a single put may push the buffer past it before the
    // flush.
    if (buffer_.size() > (1 << 16))
        flush();
}

void FileWriter::encodeInto(QByteArray& out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + encoder_.requiredSpace(text.size()));
    char* end = encoder_.appendToBuffer(out.data() + at, text);
    out.resize(end - out.constData());
}

void FileWriter::putBytes(const QByteArray& bytes)
{
    buffer_ += bytes;
    if (buffer_.size() > (1 << 16))
        flush();
}

void FileWriter::putBytes(const char* p, qsizetype n)
{
    buffer_.append(p, n);
    if (buffer_.size() > (1 << 16))
        flush();
}

void FileWriter::flush()
{
    if (buffer_.isEmpty() || !file_)
        return;
    // A short write throws; the buffer is only emptied after a complete write.
    if (file_->write(buffer_) != buffer_.size())
        failWrite(path_, file_->errorString());
    buffer_.resize(0);
}

QString FileWriter::scratchPath(const QString& name)
{
    // The temporary folder is made once, on first use, and is removed when commit() resets it.
    if (!scratchDir_) {
        scratchDir_ = std::make_unique<QTemporaryDir>();
        if (!scratchDir_->isValid())
            failWrite(path_, scratchDir_->errorString());
    }
    return scratchDir_->filePath(name);
}

void FileWriter::adoptScratch(const QString& scratch)
{
    adopted_ = scratch;
}

void FileWriter::commit()
{
    // A commit without a successful open(), or a second commit, fails here.
    if (!file_)
        failWrite(path_);
    // end() comes first because it may still put bytes or adopt a scratch file.
    end();
    flush();
    if (!adopted_.isEmpty()) {
        // The scratch file's bytes come after everything in the buffer and are copied in chunks of
        // 1 MiB.
        QFile in(adopted_);
        if (!in.open(QIODevice::ReadOnly))
            failWrite(path_, in.errorString());
        QByteArray chunk;
        while (!(chunk = in.read(1 << 20)).isEmpty())
            if (file_->write(chunk) != chunk.size())
                failWrite(path_, file_->errorString());
    }
    // commit() does not report a failed flush of its own buffer: a full disk would leave a
    // cut file behind a success.
    if (!file_->flush() || !file_->commit())
        failWrite(path_, file_->errorString());
    // The QSaveFile is destroyed only after its commit, so a failure above discards the temporary
    // file and leaves the old target unchanged.
    file_.reset();
    scratchDir_.reset();
}

} // namespace exporting

/*
 * Sends a table to the clipboard by writing it twice, tab-separated text and HTML, into files of a
 * temporary folder, and on commit reads both back into one QMimeData. Every row and footer goes to
 * both writers in the same order; commit must follow open, which creates them.
 */
#include "exporting/clipboardwriter.h"

#include "exporting/writers.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

namespace exporting {

ClipboardWriter::ClipboardWriter() = default;
ClipboardWriter::~ClipboardWriter() = default;

void ClipboardWriter::open(const QString&, const Layout& layout)
{
    if (!dir_.isValid())
        failWrite(dir_.path(), dir_.errorString());
    // The text copy uses tabs, no quote character and UTF-8; the HTML copy keeps the caller's
    // layout but UTF-8, since commit decodes both files as UTF-8.
    Layout text = layout;
    text.separator = QLatin1Char('\t');
    text.quote = QChar();
    text.encoding = Encoding::Utf8;
    Layout html = layout;
    html.encoding = Encoding::Utf8;
    text_ = std::make_unique<TextWriter>();
    html_ = std::make_unique<HtmlWriter>();
    text_->open(dir_.filePath(QStringLiteral("t.txt")), text);
    html_->open(dir_.filePath(QStringLiteral("t.html")), html);
}

void ClipboardWriter::row(int level, const std::vector<QVariant>& values)
{
    text_->row(level, values);
    html_->row(level, values);
}

void ClipboardWriter::footer(const std::vector<QVariant>& values)
{
    text_->footer(values);
    html_->footer(values);
}

void ClipboardWriter::commit()
{
    text_->commit();
    html_->commit();
    auto read = [&](const char* name) {
        QFile f(dir_.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    };
    auto* mime = new QMimeData;
    mime->setText(read("t.txt"));
    mime->setHtml(read("t.html"));
    // The clipboard takes ownership of the QMimeData, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
}

} // namespace exporting

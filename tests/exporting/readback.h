#pragma once
// Reads written files back with programs we did not write (Python's readers, openpyxl,
// pxlib, dbview, readstat, xmllint, pdftotext, unzip) and hands the result over as text or JSON.
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace readback {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline Run run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    p.waitForStarted();
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Runs python CODE with the file as sys.argv[1]; CODE prints JSON.
inline QJsonDocument python(const QString& code, const QString& file)
{
    const Run r = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), code, file});
    if (r.exitCode != 0)
        qWarning("python: %s", r.err.constData());
    return QJsonDocument::fromJson(r.out);
}

// Compact JSON of a document, for comparing with an expected literal.
inline QString compact(const QJsonDocument& d)
{
    return QString::fromUtf8(d.toJson(QJsonDocument::Compact));
}

} // namespace readback

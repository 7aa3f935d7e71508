/*
 * Hashes and checks the start-up password. A 6-byte salt and the 24-byte PBKDF2-HMAC-SHA256 key
 * derived with it are joined and stored as base64. Since 30 bytes encode to exactly 40 characters
 * with no padding, a stored value is taken as a hash only when it has exactly that length and
 * decodes to 30 bytes.
 */
#include "records/password.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace records {

namespace {

constexpr int SaltBytes = 6;
constexpr int KeyBytes = 24;

QByteArray derive(const QString& password, const QByteArray& salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              PasswordRounds, KeyBytes);
}

} // namespace

QString hashPassword(const QString& password, const QByteArray& salt)
{
    Q_ASSERT(salt.size() == SaltBytes);
    return QString::fromLatin1((salt + derive(password, salt)).toBase64());
}

QString hashPassword(const QString& password)
{
    quint32 r[2];
    QRandomGenerator::system()->fillRange(r);
    // The system generator fills 8 bytes, and only the first 6 are used as salt.
    return hashPassword(password, QByteArray(reinterpret_cast<const char*>(r), SaltBytes));
}

namespace {

// Salt and key of a stored hash; empty when STORED is no hash of this form.
QByteArray decodeStored(const QString& stored)
{
    // Surrounding spaces are ignored. Then length, strict base64 and the decoded size must all
    // match, or the result is empty.
    const QString s = stored.trimmed();
    if (s.size() != PasswordHashLength)
        return {};
    auto decoded = QByteArray::fromBase64Encoding(s.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != SaltBytes + KeyBytes)
        return {};
    return decoded.decoded;
}

} // namespace

bool isPasswordHash(const QString& stored)
{
    return !decodeStored(stored).isEmpty();
}

bool checkPassword(const QString& password, const QString& stored)
{
    const QByteArray decoded = decodeStored(stored);
    if (decoded.isEmpty())
        return false;
    const QByteArray salt = decoded.left(SaltBytes);
    const QByteArray want = decoded.mid(SaltBytes);
    const QByteArray got = derive(password, salt);
    // Compare in constant time.
    unsigned char diff = 0;
    // Both sides are 24 bytes: the stored part through the size check and the derived part through
    // KeyBytes. Every byte is compared, so the time does not depend on where the first difference
    // is.
    for (int i = 0; i < KeyBytes; ++i)
        diff |= static_cast<unsigned char>(want[i] ^ got[i]);
    return diff == 0;
}

QStringList passwordFields(const QString& table)
{
    // The table name is matched without regard to case, so "STAMM" also gives both fields.
    if (table.compare(QLatin1String("Stamm"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Registrierung"), QStringLiteral("Passwort")};
    return {};
}

} // namespace records

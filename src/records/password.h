#pragma once
// The start-up password: a salted one-way hash kept in Stamm.Registrierung (40 characters).
// Text form: base64 of 6 bytes of salt followed by 24 bytes of PBKDF2-HMAC-SHA256 output.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace records {

// Rounds of the key derivation: about 50 ms on an office PC, so that guessing is slow.
inline constexpr int PasswordRounds = 40000;
inline constexpr int PasswordHashLength = 40;

// A fresh random salt each call; the result is exactly 40 characters.
QString hashPassword(const QString& password);
// The same with a given 6-byte salt (tests).
QString hashPassword(const QString& password, const QByteArray& salt);
// True when PASSWORD hashes to STORED with STORED's salt. A stored value that is not a
// hash of this form (empty, wrong length, not base64) matches no password.
bool checkPassword(const QString& password, const QString& stored);
// True when STORED is a hash of this form (some password can match it).
bool isPasswordHash(const QString& stored);
// The fields of TABLE that keep the password (Stamm: the hash and its switch), which no
// print or report designer shows; none for other tables.
QStringList passwordFields(const QString& table);

} // namespace records

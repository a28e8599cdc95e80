#pragma once

#include <QByteArray>
#include <QString>

namespace Platform {

enum class PrivateFileResult { Written, CannotOpen, WriteFailed };

// Writes a file that only its owner may read or write, from the moment it exists; a write that
// falls short is a failure.
PrivateFileResult writePrivateFile(const QString &path, const QByteArray &contents);

// Makes a file that another library writes its owner's alone, and its folder too (0600 and
// 0700), creating both empty where missing, so that the library's writes keep that mode. On
// Windows the settings live in the member's own registry hive, and nothing is done.
void keepPrivate(const QString &path);

} // namespace Platform

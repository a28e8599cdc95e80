#pragma once

#include <QString>

namespace Platform {

// The file whose certificates replace the CA list for the services, where it holds any: the
// system's bundle on Linux, which only root writes; on Windows the one installed beside the
// program, never a path a user could create first (a folder at the root of the system drive).
QString certificateBundlePath();

} // namespace Platform

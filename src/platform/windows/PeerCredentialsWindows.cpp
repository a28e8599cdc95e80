#include "platform/PeerCredentials.h"

#include <QByteArray>

#include <windows.h>

#include <memory>

namespace Platform {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user's SID of a process's token, as bytes; empty when it cannot be read.
QByteArray userOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    const Handle tokenHandle(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray buffer(int(size), '\0');
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    const PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
    return QByteArray(static_cast<const char *>(sid), int(::GetLengthSid(sid)));
}

} // namespace

// The pipe's other end as the system knows it: the process, and the user its token holds.
bool peerIsSameUser(qintptr socketDescriptor)
{
    const auto pipe = reinterpret_cast<HANDLE>(socketDescriptor);
    ULONG processId = 0;
    if (!::GetNamedPipeClientProcessId(pipe, &processId))
        return false;
    // On the client's end the client is this process: the peer is the server.
    if (processId == ::GetCurrentProcessId() && !::GetNamedPipeServerProcessId(pipe, &processId))
        return false;
    const Handle peer(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!peer)
        return false;
    const QByteArray peerUser = userOf(peer.get());
    return !peerUser.isEmpty() && peerUser == userOf(::GetCurrentProcess());
}

} // namespace Platform

/*
 * Runs a cpp-httplib server on its own thread that answers every GET and POST from reply queues
 * keyed by "method path", filled through script. Each request passes a block check, is recorded,
 * takes its next reply, waits that reply's delay and is checked against the block again before the
 * answer is set. One mutex guards the queues, the records, the block predicate and the stop flag;
 * the condition variable lets the destructor cut short every delayed or never-answering request so
 * the server can stop.
 */
#include "ScriptedHttpServer.h"

#include <httplib.h>

#include <chrono>

ScriptedHttpServer::ScriptedHttpServer(const QString &address)
    : server(std::make_unique<httplib::Server>())
    , listeningAddress(address)
{
    const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
        Request seen;
        seen.method = QString::fromStdString(request.method);
        seen.path = QString::fromStdString(request.path);
        // Header names are lowercased, so a lookup does not depend on how the client cased them.
        for (const auto &header : request.headers)
            seen.headers.insert(QString::fromStdString(header.first).toLower(),
                                QString::fromStdString(header.second));
        seen.body = QByteArray::fromStdString(request.body);
        // The firewall's stand-in: a failure instead of an answer, and the request noted.
        const auto stoppedByTheBlock = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            // The predicate runs with the mutex held, so it must not call back into this server:
            // the mutex is not recursive and would deadlock.
            if (!isBlocked || !isBlocked())
                return false;
            blocked.append(seen);
            // 599 marks a blocked request here and an unscripted one in nextReply.
            response.status = 599;
            response.set_content("blocked", "text/plain");
            return true;
        };
        if (stoppedByTheBlock())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            recorded.append(seen);
        }
        const Reply reply = nextReply(seen.method, seen.path);
        // The wait releases the mutex, so other requests and test calls proceed while this one is
        // delayed.
        waitUntilStopping(reply.delayMs, reply.neverAnswer);
        // A block put while the request waited stops its answer as well.
        if (stoppedByTheBlock())
            return;
        response.status = reply.status;
        response.set_content(reply.body.toStdString(), "application/json");
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    // The system picks a free port; url reads it back.
    listeningPort = server->bind_to_any_port(address.toStdString());
    serverThread = std::thread([this] { server->listen_after_bind(); });
    // A stop before the loop runs would be missed and leave the thread running for ever.
    while (!server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The flag is set under the lock before waking waiters, so a waiter checking the predicate
        // cannot miss it.
        stopRequested = true;
    }
    stopping.notify_all();
    // Waiters are woken first so that delayed handlers finish and the server's stop does not wait
    // on them.
    server->stop();
    serverThread.join();
}

QString ScriptedHttpServer::url(const QString &path) const
{
    return QStringLiteral("http://%1:%2%3").arg(listeningAddress).arg(listeningPort).arg(path);
}

void ScriptedHttpServer::setBlocked(std::function<bool()> blockedNow)
{
    std::lock_guard<std::mutex> lock(mutex);
    isBlocked = std::move(blockedNow);
}

QVector<ScriptedHttpServer::Request> ScriptedHttpServer::blockedRequests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return blocked;
}

void ScriptedHttpServer::script(const QString &method, const QString &path, const Reply &reply)
{
    std::lock_guard<std::mutex> lock(mutex);
    replies[method + ' ' + path].push_back(reply);
}

void ScriptedHttpServer::script(const QString &method, const QString &path, int status,
                                const QByteArray &body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    script(method, path, reply);
}

void ScriptedHttpServer::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    replies.clear();
    // The block predicate stays in place.
    recorded.clear();
    blocked.clear();
}

QVector<ScriptedHttpServer::Request> ScriptedHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return recorded;
}

QVector<ScriptedHttpServer::Request> ScriptedHttpServer::requestsTo(const QString &path) const
{
    QVector<Request> matching;
    for (const Request &request : requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

ScriptedHttpServer::Reply ScriptedHttpServer::nextReply(const QString &method, const QString &path)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto &queue = replies[method + ' ' + path];
    if (queue.empty()) {
        Reply missing;
        missing.status = 599;
        missing.body = "no scripted reply";
        return missing;
    }
    const Reply reply = queue.front();
    // The last reply stays and repeats: scripting 500 then 200 gives 500 once, then 200 for every
    // later request.
    if (queue.size() > 1)
        queue.pop_front();
    return reply;
}

void ScriptedHttpServer::waitUntilStopping(int delayMs, bool untilStopped)
{
    std::unique_lock<std::mutex> lock(mutex);
    // neverAnswer waits until the destructor; a delay of zero or less does not wait at all.
    if (untilStopped)
        stopping.wait(lock, [this] { return stopRequested; });
    else if (delayMs > 0)
        stopping.wait_for(lock, std::chrono::milliseconds(delayMs),
                          [this] { return stopRequested; });
}

/*
 * Measures latency for a list of server ids, either through an ICMP prober on its own thread or by
 * running the ping tool through a ToolRunner on another thread. requestPings sorts each request:
 * literal addresses go to the prober where one exists, and hosts that are not plain report 0 at
 * once. The rest queue for the tool, which starts them one at a time, spaced by a timer, with up
 * to 64 running at once. Tool results pass through collect() into batches under a mutex. The batch
 * timer then flushes each batch as per-server signals followed by one list signal.
 */
#include "ping/PingManager.h"

#include "ping/PingOutput.h"
#include "platform/ToolRunner.h"

#include <QHostAddress>
#include <QThread>
#include <QTimer>

namespace {

PingManager::Method &defaultMethod()
{
    // A process-wide setting read only in the constructor, so setDefaultMethod affects only
    // managers built afterwards.
    static PingManager::Method method = PingManager::Method::Automatic;
    return method;
}

} // namespace

void PingManager::setDefaultMethod(Method method)
{
    defaultMethod() = method;
}

PingManager::PingManager(QObject *parent, const Platform::CommandSet &commands)
    : QObject(parent)
    , commands(commands)
    , runnerThread(new QThread(this))
    , runner(new ToolRunner)
    , probeSpacingTimer(new QTimer(this))
    , batchTimer(new QTimer(this))
{
    // Probes wait on the network, not the processor: the pages come first.
    runner->setToolsYield(true);
    // The runner has no parent, so it can move threads. It is deleted on its own thread when that
    // thread finishes.
    runner->moveToThread(runnerThread);
    connect(runnerThread, &QThread::finished, runner, &QObject::deleteLater);
    connect(runner, &ToolRunner::finished, this, &PingManager::probeFinished);
    runnerThread->start();
    probeSpacingTimer->setSingleShot(true);
    probeSpacingTimer->setInterval(defaultProbeSpacingMs);
    connect(probeSpacingTimer, &QTimer::timeout, this, &PingManager::startWaitingProbes);
    batchTimer->setSingleShot(true);
    batchTimer->setInterval(batchIntervalMs);
    connect(batchTimer, &QTimer::timeout, this, &PingManager::flush);
    // With this early return, prober stays null and every request goes to the tool.
    if (defaultMethod() != Method::Automatic ||
        commands.kind() != Platform::CommandSet::Kind::Linux)
        return;
    auto *icmp = new IcmpProber;
    // The ICMP socket could not be opened, so the tool is used instead.
    if (!icmp->isOpen()) {
        delete icmp;
        return;
    }
    prober = icmp;
    proberThread = new QThread(this);
    prober->moveToThread(proberThread);
    connect(proberThread, &QThread::finished, prober, &QObject::deleteLater);
    // The prober's results go straight to pingsReceived, without the batching and the per-server
    // pingReceived.
    connect(prober, &IcmpProber::measured, this, &PingManager::pingsReceived);
    proberThread->start();
}

// Probes that have not started are dropped, and those under way stopped.
PingManager::~PingManager()
{
    // Waiting lets each thread end, and its object be deleted, before this object's children are
    // destroyed.
    runnerThread->quit();
    runnerThread->wait();
    if (proberThread) {
        proberThread->quit();
        proberThread->wait();
    }
}

void PingManager::requestPing(int id, QString hostname)
{
    requestPings({{id, hostname}});
}

void PingManager::requestPings(const QVector<Request> &requests)
{
    QVector<Request> forProber;
    for (const Request &request : requests) {
        // QHostAddress is null for a host name, so names go to the tool even where the prober
        // runs.
        if (prober && !QHostAddress(request.second).isNull())
            forProber.append(request);
        else if (!PingOutput::isPlainHost(request.second))
            collect(request.first, 0);
        else
            waitingForTool.append(request);
    }
    // Starts at most one tool. The rest follow as the spacing timer fires or as probes finish.
    startWaitingProbes();
    if (forProber.isEmpty())
        return;
    // Queued, so probeAll runs on the prober's thread with its own copy of the list.
    QMetaObject::invokeMethod(
        prober, [prober = prober, forProber] { prober->probeAll(forProber); },
        Qt::QueuedConnection);
}

void PingManager::setProbeSpacing(int milliseconds)
{
    probeSpacingTimer->setInterval(milliseconds);
}

void PingManager::startWaitingProbes()
{
    // With 64 tools running, new requests wait until probeFinished lowers the count.
    if (probeSpacingTimer->isActive() || probesRunning >= maxConcurrentProbes ||
        waitingForTool.isEmpty())
        return;
    const Request request = waitingForTool.takeFirst();
    const Platform::Invocation ping = commands.ping(request.second);
    ++probesRunning;
    QMetaObject::invokeMethod(
        runner,
        [runner = runner, id = request.first, ping] { runner->run(id, ping, probeTimeoutMs); },
        Qt::QueuedConnection);
    // At 4 ms spacing, 64 tools take at least 252 ms to start, since the first starts at once and
    // 63 follow.
    probeSpacingTimer->start();
}

void PingManager::probeFinished(int id, const QByteArray &output)
{
    --probesRunning;
    // Only the bytes before the first NUL are decoded; with no NUL, the whole output is decoded.
    const int end = output.indexOf('\0');
    collect(id, PingOutput::averageMs(QString::fromLatin1(end < 0 ? output : output.left(end))));
    startWaitingProbes();
}

// The first result of a batch asks the owner's thread, once, to hand the batch over a little
// later.
void PingManager::collect(int id, int ping)
{
    QMutexLocker locker(&collectedLock);
    collected.append({id, ping});
    // Only the result that makes the batch non-empty starts the timer. Results at 0, 40 and 90 ms
    // are all delivered in one flush about 150 ms after the first. The call is queued so the timer
    // starts on its own thread.
    if (collected.size() == 1)
        QMetaObject::invokeMethod(batchTimer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
}

void PingManager::flush()
{
    QVector<Platform::LatencyResult> results;
    {
        QMutexLocker locker(&collectedLock);
        // Swapped under the lock, so the signals are emitted without holding it, and the next
        // result starts a new batch.
        results.swap(collected);
    }
    if (results.isEmpty())
        return;
    for (const Platform::LatencyResult &result : qAsConst(results))
        emit pingReceived(result.id, result.ping);
    emit pingsReceived(results);
}

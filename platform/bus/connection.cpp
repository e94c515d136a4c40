#include "platform/bus/connection.h"

#include "platform/bus/bus_folder.h"
#include "platform/bus/message_registry.h"
#include "platform/bus/peer_credentials.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcBus, "mavo.bus")

namespace bus {

namespace {

// What a program may have queued for one slow reader before further posts are refused.
constexpr qsizetype maxQueuedBytes = 1024 * 1024;
// Bytes taken from one link per wake-up, so a flooding peer cannot starve the program.
constexpr qsizetype readBudget = 256 * 1024;
constexpr int maxLinks = 256;
// Links one other program may hold open to this one: it needs one, and one more while it
// replaces a broken one. More only hold places that other programs need.
constexpr int maxLinksPerPeer = 4;
// An incoming link must bring a whole message this soon after it is opened, and the rest of
// a message this soon after its first bytes; otherwise it only holds a place, and goes.
constexpr int frameTimeLimitMs = 5000;

// Message names come from other programs: a log line shows only their start.
QString shortName(const QString& name)
{
    constexpr qsizetype shown = 40;
    return name.size() <= shown ? name : name.left(shown) + QStringLiteral("...");
}

std::optional<sockaddr_un> socketAddress(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    if (native.size() >= qsizetype(sizeof address.sun_path))
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    return address;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

struct Connection::Link {
    int fd = -1;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
    QByteArray in;
    QByteArray out;
    std::optional<detail::ProgramId> program; // set on links this program opened
    pid_t peerPid = 0;                        // the other end of a link it accepted
    QTimer* frameTimer = nullptr;             // runs while an accepted link owes a whole message
    quint64 frames = 0;                       // whole messages taken from it so far

    ~Link()
    {
        // Links may be dropped from inside their own notifier's signal: let Qt delete the
        // notifiers once that signal has returned.
        for (QSocketNotifier* notifier : {reader, writer}) {
            if (notifier) {
                notifier->setEnabled(false);
                notifier->deleteLater();
            }
        }
        if (frameTimer) {
            frameTimer->stop();
            frameTimer->deleteLater();
        }
        if (fd >= 0)
            ::close(fd);
    }
};

Connection& Connection::instance()
{
    static Connection* connection = new Connection; // lives until exit; closed on app end
    if (connection->m_state == State::NotOpened && QCoreApplication::instance())
        connection->open();
    return *connection;
}

Connection::Connection() = default;

Connection::~Connection() = default;

QString Connection::socketPath() const
{
    return m_folder + QLatin1Char('/') + detail::socketFileName(m_self);
}

void Connection::fail(const QString& error)
{
    m_error = error;
    m_state = State::Failed;
    qCWarning(lcBus).noquote() << error << "Messages reach this program's own windows only.";
}

void Connection::open()
{
    QString noFolder;
    m_folder = detail::folderPath(&noFolder);
    m_self.pid = ::getpid();
    const auto start = detail::processStartTime(m_self.pid);
    if (!start) {
        fail(QStringLiteral("The message bus cannot identify this program (no /proc/self/stat)."));
        return;
    }
    m_self.startTime = *start;
    qAddPostRoutine(&Connection::shutDownOnExit);

    if (m_folder.isEmpty()) {
        fail(noFolder);
        return;
    }
    const QString refusal = detail::prepareFolder(m_folder, ::geteuid());
    if (!refusal.isEmpty()) {
        fail(refusal);
        return;
    }
    scan(); // clears what dead programs left behind

    const QString path = socketPath();
    const auto address = socketAddress(path);
    if (!address) {
        fail(QStringLiteral("The message bus socket path %1 is too long for a local socket.").arg(path));
        return;
    }
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        fail(QStringLiteral("The message bus socket cannot be made (%1).").arg(systemError()));
        return;
    }
    ::unlink(address->sun_path);
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0
        || ::listen(m_listenFd, 64) != 0) {
        const QString why = systemError();
        ::close(m_listenFd);
        m_listenFd = -1;
        fail(QStringLiteral("The message bus socket %1 cannot be opened (%2).").arg(path, why));
        return;
    }
    ::chmod(address->sun_path, 0600);
    m_listenNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
    connect(m_listenNotifier, &QSocketNotifier::activated, this, [this] { acceptIncoming(); });
    m_state = State::Open;
}

void Connection::shutDownOnExit()
{
    instance().shutDown();
}

void Connection::shutDown()
{
    if (m_state == State::ShutDown)
        return;
    delete m_appWindow; // takes its record with it
    m_appWindow = nullptr;
    const bool wasOpen = m_state == State::Open;
    m_state = State::ShutDown;
    if (wasOpen) {
        for (const WindowHandle handle : m_windows.keys())
            detail::removeRecord(m_folder, handle);
        delete m_listenNotifier;
        m_listenNotifier = nullptr;
        ::close(m_listenFd);
        m_listenFd = -1;
        QFile::remove(socketPath());
    }
    // Not inside any notifier's signal here, and no event loop will run a deleteLater().
    for (const auto& link : m_links) {
        delete link->reader;
        delete link->writer;
        delete link->frameTimer;
        link->reader = link->writer = nullptr;
        link->frameTimer = nullptr;
    }
    m_links.clear();
    delete m_wakeNotifier;
    m_wakeNotifier = nullptr;
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_wakeFd = -1;
    m_pending.clear();
}

// ---- windows of this program ------------------------------------------------------------

WindowHandle Connection::allocateHandle()
{
    if (m_state == State::Open) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const WindowHandle handle = detail::nextHandle(m_folder);
            if (handle == 0)
                break;
            if (!m_windows.contains(handle)
                && !QFile::exists(m_folder + QLatin1Char('/') + detail::recordFileName(handle)))
                return handle;
        }
    }
    // Off the bus the handle only has to be unique within this program.
    return (quint64(1) << 63) | (quint64(quint32(m_self.pid)) << 24) | ++m_localHandles;
}

void Connection::addWindow(Window* window)
{
    m_windows.insert(window->d->handle, window);
    publish(window);
}

void Connection::publish(Window* window)
{
    if (m_state != State::Open)
        return;
    const detail::Record record{window->d->handle, window->d->className, window->d->caption, m_self.pid,
                                m_self.startTime};
    if (!detail::writeRecord(m_folder, record))
        qCWarning(lcBus).noquote() << QStringLiteral("The record of window %1 (%2) cannot be written to %3.")
                                          .arg(record.handle)
                                          .arg(record.className, m_folder);
}

void Connection::removeWindow(Window* window)
{
    if (m_state == State::Open)
        detail::removeRecord(m_folder, window->d->handle);
    m_windows.remove(window->d->handle);
    if (window == m_appWindow)
        m_appWindow = nullptr;
}

Window* Connection::applicationWindow()
{
    if (!m_appWindow && !m_creatingAppWindow && m_state != State::ShutDown) {
        m_creatingAppWindow = true;
        m_appWindow = new Window(QStringLiteral("TApplication"), QCoreApplication::applicationName());
        m_creatingAppWindow = false;
        if (auto* app = QCoreApplication::instance()) {
            connect(app, &QCoreApplication::applicationNameChanged, m_appWindow, [this] {
                if (!m_appCaptionByUser)
                    setApplicationCaption(QCoreApplication::applicationName(), false);
            });
        }
    }
    return m_appWindow;
}

void Connection::setApplicationCaption(const QString& caption, bool byUser)
{
    m_appCaptionByUser = m_appCaptionByUser || byUser;
    if (m_appWindow && m_appWindow->d->caption != caption) {
        m_appWindow->d->caption = caption;
        publish(m_appWindow);
    }
}

// ---- what the bus folder shows ----------------------------------------------------------

void Connection::forgetProgram(const detail::ProgramId& program)
{
    QFile::remove(m_folder + QLatin1Char('/') + detail::socketFileName(program));
}

Connection::Scan Connection::scan()
{
    Scan result;
    if (m_state == State::Failed || m_state == State::ShutDown || m_folder.isEmpty())
        return result;

    QHash<qint64, std::optional<quint64>> startTimes; // one /proc look per pid
    const auto running = [&](const detail::ProgramId& program) {
        auto found = startTimes.find(program.pid);
        if (found == startTimes.end())
            found = startTimes.insert(program.pid, detail::processStartTime(program.pid));
        return found.value() && *found.value() == program.startTime;
    };

    const QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        const QString path = m_folder + QLatin1Char('/') + name;
        if (const auto handle = detail::handleFromRecordFileName(name)) {
            if (m_windows.contains(*handle))
                continue; // this program's own windows are taken from memory
            const detail::RecordRead read = detail::readRecord(path);
            if (read.state == detail::RecordState::Missing)
                continue; // gone meanwhile
            const detail::ProgramId owner{read.record.pid, read.record.startTime};
            if (read.state == detail::RecordState::Broken || owner == m_self || !running(owner)) {
                QFile::remove(path);
                continue;
            }
            result.records.append(read.record);
        } else if (const auto program = detail::programFromSocketFileName(name)) {
            if (*program == m_self)
                continue;
            if (!running(*program)) {
                QFile::remove(path);
                continue;
            }
            result.programs.append(*program);
        } else if (name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".tmp"))) {
            // ".<record>.<pid>[.<random>].tmp": a record write cut short by its program's end.
            const QStringList parts = name.split(QLatin1Char('.'));
            bool ok = false;
            const qint64 pid = parts.size() >= 5 ? parts.at(3).toLongLong(&ok) : 0;
            if (ok && pid != m_self.pid && !detail::processStartTime(pid))
                QFile::remove(path);
        }
    }
    return result;
}

QList<WindowInfo> Connection::windows()
{
    QMap<WindowHandle, WindowInfo> all;
    for (Window* window : std::as_const(m_windows))
        all.insert(window->d->handle,
                   WindowInfo{window->d->handle, window->d->className, window->d->caption, m_self.pid});
    for (const detail::Record& record : scan().records)
        all.insert(record.handle, WindowInfo{record.handle, record.className, record.caption, record.pid});
    return all.values();
}

// ---- sending ----------------------------------------------------------------------------

bool Connection::frameFor(quint16 messageId, detail::Frame& frame)
{
    if (messageId == 0)
        return false;
    if (messageId >= firstRegisteredId) {
        frame.name = messageName(messageId);
        if (frame.name.isEmpty())
            return false;
    } else {
        frame.number = messageId;
    }
    if (Window* app = applicationWindow())
        frame.from = app->d->handle;
    return true;
}

// Messages wait in a queue of our own, and an event counter (eventfd) is readable exactly
// while the queue is not empty. A socket notifier on it runs the handlers, so every
// processEvents() hands them out - nested ones too. Posted events would not do: Qt's glib
// loop keeps posted events that were waiting when an outer handler began from the
// processEvents() calls inside that handler.
bool Connection::ensureWakeNotifier()
{
    if (m_wakeNotifier)
        return true;
    if (m_state == State::ShutDown || !QCoreApplication::instance())
        return false;
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        qCWarning(lcBus) << "no event counter for the message queue:" << systemError();
        return false;
    }
    m_wakeNotifier = new QSocketNotifier(m_wakeFd, QSocketNotifier::Read, this);
    connect(m_wakeNotifier, &QSocketNotifier::activated, this, [this] { deliverPending(); });
    return true;
}

void Connection::setQueueSignalled(bool signalled)
{
    if (m_wakeFd < 0)
        return;
    quint64 value = 1;
    if (signalled)
        (void)!::write(m_wakeFd, &value, sizeof value);
    else
        (void)!::read(m_wakeFd, &value, sizeof value);
}

void Connection::deliverLocal(Window* window, const Message& message)
{
    m_pending.push_back(Pending{window, message});
    // Signalled already when others were waiting, unless the counter is only made now.
    if ((m_pending.size() == 1 || !m_wakeNotifier) && ensureWakeNotifier())
        setQueueSignalled(true);
}

void Connection::deliverPending()
{
    // Only what waits now: what handlers post meanwhile waits for the next round, so a
    // program that keeps posting to itself cannot shut out the rest of the event loop.
    for (std::size_t budget = m_pending.size(); budget > 0 && !m_pending.empty(); --budget) {
        const Pending next = m_pending.front();
        m_pending.pop_front();
        if (m_pending.empty())
            setQueueSignalled(false);
        if (next.window)
            deliverTo(next.window, next.message);
    }
}

void Connection::deliverTo(Window* window, const Message& message)
{
    const QPointer<Window> alive(window);
    // Copies: a handler may replace the hook or the handler while it runs.
    if (const Hook hook = m_hook)
        hook(window, message);
    if (!alive)
        return;
    if (const Handler handler = window->d->handler)
        handler(message);
    if (alive)
        emit window->messageReceived(message);
}

bool Connection::post(WindowHandle target, quint16 messageId, qint64 wParam, qint64 lParam)
{
    detail::Frame frame;
    frame.target = target;
    frame.wParam = wParam;
    frame.lParam = lParam;
    if (target == 0 || !frameFor(messageId, frame))
        return false;

    if (Window* local = m_windows.value(target)) {
        deliverLocal(local, Message{messageId, wParam, lParam, frame.from});
        return true;
    }
    if (m_state != State::Open)
        return false;

    const QString recordPath = m_folder + QLatin1Char('/') + detail::recordFileName(target);
    const detail::RecordRead read = detail::readRecord(recordPath);
    if (read.state == detail::RecordState::Missing)
        return false;
    if (read.state == detail::RecordState::Broken) {
        QFile::remove(recordPath);
        return false;
    }
    const detail::ProgramId owner{read.record.pid, read.record.startTime};
    if (owner == m_self || !detail::isRunning(owner.pid, owner.startTime)) {
        QFile::remove(recordPath);
        if (owner != m_self)
            forgetProgram(owner);
        return false;
    }
    return sendTo(owner, detail::encodeFrame(frame));
}

void Connection::broadcast(quint16 messageId, qint64 wParam, qint64 lParam)
{
    detail::Frame frame;
    frame.wParam = wParam;
    frame.lParam = lParam;
    if (!frameFor(messageId, frame))
        return;
    const Message message{messageId, wParam, lParam, frame.from};
    for (Window* window : std::as_const(m_windows))
        deliverLocal(window, message);
    if (m_state != State::Open)
        return;
    const QByteArray bytes = detail::encodeFrame(frame);
    for (const detail::ProgramId& program : scan().programs) {
        if (!sendTo(program, bytes))
            qCDebug(lcBus) << "broadcast did not reach program" << program.pid;
    }
}

bool Connection::sendTo(const detail::ProgramId& program, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return false;
    // A kept link may have died with a program that went away; one fresh try then.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool fresh = false;
        Link* link = outgoingLink(program, fresh);
        if (!link)
            return false;
        switch (queue(link, bytes)) {
        case SendResult::Sent:
            return true;
        case SendResult::Full:
            qCWarning(lcBus) << "program" << program.pid << "takes no more messages; one was not posted";
            return false;
        case SendResult::Broken:
            dropLink(link);
            if (fresh)
                return false;
        }
    }
    return false;
}

Connection::Link* Connection::outgoingLink(const detail::ProgramId& program, bool& fresh)
{
    for (const auto& link : m_links) {
        if (link->program && *link->program == program) {
            fresh = false;
            return link.get();
        }
    }
    fresh = true;
    return connectTo(program);
}

Connection::Link* Connection::connectTo(const detail::ProgramId& program)
{
    const auto address = socketAddress(m_folder + QLatin1Char('/') + detail::socketFileName(program));
    if (!address || int(m_links.size()) >= maxLinks)
        return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    int connected;
    do {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        const int error = errno;
        ::close(fd);
        if ((error == ECONNREFUSED || error == ENOENT) && !detail::isRunning(program.pid, program.startTime))
            forgetProgram(program);
        return nullptr;
    }
    // The folder is ours alone, but the listener must still be who its name says it is.
    const auto peer = detail::peerCredentials(fd);
    if (!peer || !detail::peerAllowed(peer->uid, detail::expectedPeerUid()) || qint64(peer->pid) != program.pid) {
        qCWarning(lcBus) << "the socket of program" << program.pid << "belongs to someone else; not used";
        ::close(fd);
        return nullptr;
    }

    auto link = std::make_unique<Link>();
    link->fd = fd;
    link->program = program;
    Link* raw = link.get();
    // The other side never writes: readable means it has closed (or broken the protocol).
    link->reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(link->reader, &QSocketNotifier::activated, this, [this, raw] { readLink(raw); });
    link->writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    link->writer->setEnabled(false);
    connect(link->writer, &QSocketNotifier::activated, this, [this, raw] {
        if (flush(raw) == SendResult::Broken)
            dropLink(raw);
    });
    m_links.push_back(std::move(link));
    return raw;
}

Connection::SendResult Connection::queue(Link* link, const QByteArray& bytes)
{
    if (link->out.size() + bytes.size() > maxQueuedBytes)
        return SendResult::Full;
    link->out.append(bytes);
    return flush(link);
}

Connection::SendResult Connection::flush(Link* link)
{
    while (!link->out.isEmpty()) {
        const ssize_t written =
            ::send(link->fd, link->out.constData(), size_t(link->out.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written > 0) {
            link->out.remove(0, written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && link->writer) {
            link->writer->setEnabled(true);
            return SendResult::Sent;
        }
        return SendResult::Broken;
    }
    if (link->writer)
        link->writer->setEnabled(false);
    return SendResult::Sent;
}

void Connection::dropLink(Link* link)
{
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
        if (it->get() == link) {
            m_links.erase(it);
            return;
        }
    }
}

// ---- receiving --------------------------------------------------------------------------

void Connection::acceptIncoming()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The pending connection stays; pause rather than wake up for it in a loop.
                qCWarning(lcBus) << "cannot accept a bus connection now:" << systemError();
                m_listenNotifier->setEnabled(false);
                QTimer::singleShot(200, this, [this] {
                    if (m_listenNotifier)
                        m_listenNotifier->setEnabled(true);
                });
            }
            return;
        }
        const auto peer = detail::peerCredentials(fd);
        if (!peer || !detail::peerAllowed(peer->uid, detail::expectedPeerUid())) {
            detail::countRefusedConnection();
            qCWarning(lcBus) << "refused a bus connection from user id" << (peer ? qint64(peer->uid) : -1);
            ::close(fd);
            continue;
        }
        const auto fromPeer = std::count_if(m_links.begin(), m_links.end(), [&](const auto& link) {
            return !link->program && link->peerPid == peer->pid;
        });
        if (int(m_links.size()) >= maxLinks || fromPeer >= maxLinksPerPeer) {
            qCWarning(lcBus) << "too many bus connections; one from program" << peer->pid << "refused";
            ::close(fd);
            continue;
        }
        auto link = std::make_unique<Link>();
        link->fd = fd;
        link->peerPid = peer->pid;
        Link* raw = link.get();
        link->reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(link->reader, &QSocketNotifier::activated, this, [this, raw] { readLink(raw); });
        link->frameTimer = new QTimer(this);
        link->frameTimer->setSingleShot(true);
        connect(link->frameTimer, &QTimer::timeout, this, [this, raw] { frameTimeOut(raw); });
        link->frameTimer->start(frameTimeLimitMs);
        m_links.push_back(std::move(link));
    }
}

// The time ran out, but this program may have been too busy to read: what has arrived
// meanwhile is taken first, and the link stays when it brought a whole message.
void Connection::frameTimeOut(Link* link)
{
    const quint64 before = link->frames;
    const pid_t peer = link->peerPid;
    readLink(link);
    const bool alive =
        std::any_of(m_links.begin(), m_links.end(), [link](const auto& kept) { return kept.get() == link; });
    if (!alive || link->frames > before)
        return;
    qCWarning(lcBus) << "program" << peer << "sent no whole message in time; its connection is dropped";
    dropLink(link);
}

void Connection::readLink(Link* link)
{
    char buffer[16 * 1024];
    qsizetype budget = readBudget;
    while (budget > 0) {
        const ssize_t got = ::recv(link->fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            if (link->program) {
                qCWarning(lcBus) << "program" << link->program->pid << "wrote on a one-way link; dropped";
                dropLink(link);
                return;
            }
            link->in.append(buffer, got);
            if (!parseIncoming(link)) {
                dropLink(link);
                return;
            }
            budget -= got;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        dropLink(link); // closed by the other side, or broken
        return;
    }
}

bool Connection::parseIncoming(Link* link)
{
    // Frames for windows this program does not have are passed over unread.
    const detail::TargetFilter wanted = [this](WindowHandle target) {
        return target == 0 || m_windows.contains(target);
    };
    qsizetype offset = 0;
    bool whole = false;
    for (;;) {
        const detail::Decoded decoded = detail::decodeFrame(QByteArrayView(link->in).sliced(offset), wanted);
        if (decoded.status == detail::DecodeStatus::NeedMore)
            break;
        if (decoded.status == detail::DecodeStatus::Invalid) {
            qCWarning(lcBus).noquote()
                << QStringLiteral("a malformed message (%1); the connection is dropped").arg(decoded.error);
            return false;
        }
        offset += decoded.consumed;
        whole = true;
        ++link->frames;
        if (!decoded.skipped)
            dispatch(decoded.frame);
    }
    link->in.remove(0, offset);
    // The time limit runs from the first bytes of a message that is not whole yet.
    if (link->frameTimer) {
        if (link->in.isEmpty())
            link->frameTimer->stop();
        else if (whole || !link->frameTimer->isActive())
            link->frameTimer->start(frameTimeLimitMs);
    }
    return true;
}

void Connection::dispatch(const detail::Frame& frame)
{
    quint16 id = frame.number;
    if (!frame.name.isEmpty()) {
        // A name this program never registered gets an id from the bounded table of learnt
        // names, so hooks and handlers can still tell it by name.
        id = detail::learnMessage(frame.name);
        if (id == 0) {
            qCWarning(lcBus).noquote()
                << QStringLiteral("message \"%1\" cannot be numbered; dropped").arg(shortName(frame.name));
            return;
        }
    }
    const Message message{id, frame.wParam, frame.lParam, frame.from};
    if (frame.target == 0) {
        for (Window* window : std::as_const(m_windows))
            deliverLocal(window, message);
    } else if (Window* window = m_windows.value(frame.target)) {
        deliverLocal(window, message);
    }
}

} // namespace bus

/*
 * Plays scripted boxes to the station over pseudo-terminals or TCP. plan() turns the next box into
 * a queue of small actions, and advance() runs them until one has to wait for a link, a step, a
 * pause or answers; timers, sockets and port checks then call advance() again. It all runs on one
 * event loop, so the queue, the answer counters and the scale state need no locks. start() has to
 * come first, as it makes the devices. A Torfresma station's answers return through
 * flushAnswers(), which matches them to boxes in order and releases the wait.
 */
#include "simulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace kaldo::linesim {

namespace {

// A split message's two writes are this far apart: far enough for the
// station to read the first part on its own.
constexpr int kSplitPauseMs = 100;
// A repeated message follows its first copy after this pause.
constexpr int kRepeatPauseMs = 50;
// A Torfresma answer without a line end is complete once the station has
// said nothing more for this long (or the next answer begins).
constexpr int kAnswerQuietMs = 50;
// The Torfresma controller calls the station again this often.
constexpr int kRetryMs = 500;
// Moving weights a scale sends before settling, with the "unstable" fault.
constexpr int kMovingFrames = 5;
// How often the reader line looks whether the station has its ports open.
constexpr int kPortWatchMs = 50;

std::runtime_error error(const QString &message)
{
    return std::runtime_error(message.toStdString());
}

}  // namespace

// --- Pseudo-terminals -------------------------------------------------------------

Pty::Pty(const QString &link) : link_(link)
{
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0)
        throw error(QStringLiteral("cannot create a pseudo-terminal for %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno))));
    // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    // ttyname() answers from a static buffer and needs the station's side still open, so the name
    // is copied before the close below.
    const char *tty = ::ttyname(slave);
    const QByteArray name = tty ? QByteArray(tty) : QByteArray();
    // Bytes written while the station has the port closed wait in the
    // terminal until it opens the port (or clears its buffers).
    ::close(slave);
    if (name.isEmpty())
        throw error(QStringLiteral("cannot name the pseudo-terminal for %1").arg(link));
    // The link test comes first because exists() follows links: a link left by an earlier run,
    // whose terminal is gone, counts as not existing, and symlink() would then fail on it. A real
    // file or folder is left alone and refused.
    const QFileInfo info(link);
    if (info.isSymLink())
        QFile::remove(link);
    else if (info.exists())
        throw error(QStringLiteral("%1 exists and is not a link of ours: remove it or choose another --serial-dir").arg(link));
    if (!QDir().mkpath(info.absolutePath()))
        throw error(QStringLiteral("cannot create the folder %1 for the serial ports").arg(info.absolutePath()));
    if (::symlink(name.constData(), QFile::encodeName(link).constData()) != 0)
        throw error(QStringLiteral("cannot link %1 to %2: %3").arg(link, QString::fromLocal8Bit(name), QString::fromLocal8Bit(std::strerror(errno))));
}

Pty::~Pty()
{
    // Removing the link keeps a later run, or the station, from finding a name that leads to a
    // dead terminal.
    QFile::remove(link_);
    if (master_ >= 0)
        ::close(master_);
}

bool Pty::peerOpen() const
{
    // A zero timeout makes this a look, not a wait. POLLHUP shows once no process holds the
    // station's side, which works because the constructor closed its own handle on it.
    pollfd p{master_, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && !(p.revents & POLLHUP);
}

bool Pty::write(const QByteArray &bytes)
{
    // The terminal may take only part of the bytes, so the loop goes on from what was accepted. On
    // false, the part before the failure is already in the terminal and is not taken back.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // The master is non-blocking, so a full buffer ends up here at once instead of stopping
        // the event loop.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// --- The simulator -----------------------------------------------------------------

Simulator::Simulator(Options options, std::function<std::optional<Box>()> next)
    : o_(std::move(options)), next_(std::move(next))
{
    pause_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, &Simulator::advance);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        // The wait may be over by the time the timer fires; then there is nothing to give up on.
        if (actions_.empty() || actions_.front().kind != Action::WaitAnswers)
            return;
        const Action &a = actions_.front();
        event(QStringLiteral("TIMEOUT %1").arg(a.box));
        // An answer that comes later still shows, but counts for no box.
        owed_ += a.answers - answersReceived_;
        // Raising the count to the target lets advance() pass the wait. With 3 answers expected
        // and 2 received, owed_ grows by 1 and the count becomes 3; a late answer then uses up
        // owed_ and cannot satisfy the next box's wait for 4.
        answersReceived_ = a.answers;
        advance();
    });
    answerQuiet_.setSingleShot(true);
    connect(&answerQuiet_, &QTimer::timeout, this, [this] { flushAnswers(true); });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &Simulator::connectTorfresma);
    connect(&scaleTimer_, &QTimer::timeout, this, &Simulator::onScaleTick);
}

Simulator::~Simulator() = default;

void Simulator::start()
{
    QStringList ready;
    switch (o_.line) {
    case Line::Reader: {
        readerPty_ = std::make_unique<Pty>(QDir(o_.serialDir).filePath(o_.reader));
        readerDrain_ = std::make_unique<QSocketNotifier>(readerPty_->master(), QSocketNotifier::Read);
        // What the station writes to the reader (feedback) is read and dropped.
        connect(readerDrain_.get(), &QSocketNotifier::activated, this, [this] {
            char buffer[256];
            // The master is non-blocking, so the loop ends when the terminal is empty. Reading it
            // out also keeps the station's own writes from filling the buffer.
            while (::read(readerPty_->master(), buffer, sizeof buffer) > 0) {
            }
            // A hung-up master keeps reporting itself readable while read() fails, so an enabled
            // notifier would fire without end and keep the event loop busy.
            if (!readerPty_->peerOpen())
                readerDrain_->setEnabled(false);   // hung up: watchPorts turns it on again
        });
        ready << QStringLiteral("reader=") + readerPty_->link();
        // One run plays one line, so the network scale can use the same server_ as Aplipack.
        // scalePty_ stays null here, and onScaleTick() and watchPorts() go by that.
        if (o_.networkScale) {
            connect(&server_, &QTcpServer::newConnection, this, &Simulator::onScaleConnection);
            if (!server_.listen(o_.listen, o_.scalePort))
                throw error(QStringLiteral("the network scale cannot listen on %1:%2: %3")
                                .arg(o_.listen.toString())
                                .arg(o_.scalePort)
                                .arg(server_.errorString()));
            // serverPort() gives the port really in use, which matters when the configured port is
            // 0 and the system picks one.
            ready << QStringLiteral("scale-tcp=%1:%2").arg(o_.listen.toString()).arg(server_.serverPort());
        } else {
            scalePty_ = std::make_unique<Pty>(QDir(o_.serialDir).filePath(o_.scale));
            scaleDrain_ = std::make_unique<QSocketNotifier>(scalePty_->master(), QSocketNotifier::Read);
            connect(scaleDrain_.get(), &QSocketNotifier::activated, this, [this] {
                char buffer[256];
                while (::read(scalePty_->master(), buffer, sizeof buffer) > 0) {
                }
                if (!scalePty_->peerOpen())
                    scaleDrain_->setEnabled(false);
            });
            ready << QStringLiteral("scale=") + scalePty_->link();
        }
        // The ticks send nothing until the first Scale action has set a weight.
        scaleTimer_.start(o_.scalePeriodMs);
        // A terminal says nothing when the other side opens it: look.
        connect(&portWatch_, &QTimer::timeout, this, &Simulator::watchPorts);
        portWatch_.start(kPortWatchMs);
        watchPorts();
        break;
    }
    case Line::Aplipack:
        connect(&server_, &QTcpServer::newConnection, this, &Simulator::onAplipackConnection);
        if (!server_.listen(o_.listen, o_.aplipackPort))
            throw error(QStringLiteral("the Aplipack controller cannot listen on %1:%2: %3")
                            .arg(o_.listen.toString())
                            .arg(o_.aplipackPort)
                            .arg(server_.errorString()));
        ready << QStringLiteral("aplipack=%1:%2").arg(o_.listen.toString()).arg(server_.serverPort());
        break;
    case Line::Torfresma:
        // READY once the station's server has taken the call.
        connectTorfresma();
        break;
    }
    // Standard input is left unread unless steps are asked for.
    if (o_.step) {
        stdin_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        connect(stdin_.get(), &QSocketNotifier::activated, this, &Simulator::onStdin);
    }
    // READY goes out before advance() can print the first box's events. The list is empty for
    // Torfresma, whose READY comes from connectTorfresma() on the first connection.
    if (!ready.isEmpty()) {
        readyShown_ = true;
        event(QStringLiteral("READY ") + ready.join(QLatin1Char(' ')));
    }
    advance();
}

void Simulator::stop()
{
    // Also while lingering after the script's end.
    if (!ended_)
        event(QStringLiteral("STOPPED %1").arg(boxes_));
    ended_ = true;
    emit finished(0);
}

void Simulator::event(const QString &line)
{
    // The flush matters when standard output is a pipe: buffered events would reach the reading
    // program late and in lumps.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// --- Planning ----------------------------------------------------------------------

void Simulator::plan()
{
    // Called when the queue is empty, and leaves at least one action in it, so the loop in
    // advance() gets further each time. At the script's end in step mode, DONE still waits for one
    // more step or for the end of input.
    std::optional<Box> box = next_();
    if (!box) {
        if (o_.step)
            actions_.push_back({Action::WaitStep});
        actions_.push_back({Action::Finish});
        return;
    }
    // If the script ends right after a Join box, joined stays empty and planBox() sends the box
    // alone, without a join event.
    std::optional<Box> joined;
    if (box->faults & Join)
        joined = next_();
    planBox(*box, joined);
}

void Simulator::planBox(const Box &box, std::optional<Box> joined)
{
    // Boxes are numbered from 1 as they are planned; add() stamps the number on each action, so
    // events can still name the box when the queue runs later.
    const int n = ++boxes_;
    const bool controller = o_.line != Line::Reader;
    auto add = [this, n](Action a) {
        a.box = n;
        actions_.push_back(std::move(a));
    };
    // A Write action has no use for ms as a time, so it carries the target: 0 for the reader port
    // or the controller's connection, 1 for the scale port.
    auto write = [&](QByteArray bytes, int target = 0) {
        Action a{Action::Write};
        a.bytes = std::move(bytes);
        a.ms = target;
        add(a);
    };
    // A nonzero box replaces the number stamped by add(), as the second box of a join needs. The
    // answers count makes advance() queue that many entries in awaiting_ when the event runs.
    auto note = [&](const QString &text, int box = 0, int answers = 0) {
        Action a{Action::Event};
        a.text = text;
        a.answers = answers;
        add(a);
        if (box)
            actions_.back().box = box;
    };
    // The Torfresma controller is answered once per message it sends.
    const int answered = o_.line == Line::Torfresma ? 1 : 0;
    auto pause = [&](int ms) {
        Action a{Action::Pause};
        a.ms = ms;
        add(a);
    };
    // The bytes of one box's message as they go on the wire.
    auto wire = [this](const Box &b) {
        if (o_.line == Line::Reader)
            return o_.readerStart + readerLabel(b) + o_.readerStop;
        if (o_.line == Line::Aplipack)
            return ((b.faults & NoRead) ? kNoRead : aplipackReply(b)) + o_.lineEnd;
        return torfresmaReading(b) + o_.lineEnd;
    };

    if (o_.step)
        add({Action::WaitStep});
    // Nothing of the box goes out before the station is connected, so a late station misses no
    // box.
    add({Action::WaitLink});
    if (box.faults & Reconnect) {
        note(QStringLiteral("FAULT %1 reconnect").arg(n));
        add({Action::Reconnect});
        // The second wait holds the box back until the dropped connection has been replaced.
        add({Action::WaitLink});
    }
    if (box.faults & Garbage) {
        const QByteArray junk = garbageFor(o_.line) + (controller ? o_.lineEnd : QByteArray());
        write(junk);
        // With a serial scale, both ports get the junk; a network scale has no port to write to.
        if (o_.line == Line::Reader && !o_.networkScale)
            write(junk, 1);
        // The station answers the junk too.
        note(QStringLiteral("FAULT %1 garbage %2").arg(n).arg(escaped(junk)), n, answered);
        // Expected answers are a running total over all boxes, raised while planning. The matching
        // awaiting_ entry follows when the event runs.
        answersExpected_ += answered;
    }
    if (o_.line == Line::Reader) {
        Action scale{Action::Scale};
        if (box.faults & Silence) {
            note(QStringLiteral("FAULT %1 silence").arg(n));
        } else {
            if (box.faults & Unstable) {
                // The weights swing around the true one and close in on it: offsets of -685, +548,
                // -411, +274 and -137 grams. For 500 g that gives 0, 1048, 89, 774 and 363, the
                // first held at 0 since -185 would be negative.
                for (int i = 0; i < kMovingFrames; ++i)
                    scale.frames.push_back(scaleBody(std::max<int64_t>(0, box.grams + (i % 2 ? 1 : -1) * (kMovingFrames - i) * 137), false));
                note(QStringLiteral("FAULT %1 unstable").arg(n));
            }
            scale.frames.push_back(scaleBody(box.grams, true));
            note(QStringLiteral("SCALE %1 %2").arg(n).arg(escaped(o_.scaleStart + scale.frames.back() + o_.scaleStop)));
        }
        // This is queued even for silence: an empty frame list stops the stream of the previous
        // box's weight. It stands before the label's write, so the scale already shows the new
        // weight when the label arrives.
        add(scale);
    }
    if (controller && (box.faults & Silence)) {
        note(QStringLiteral("FAULT %1 silence").arg(n));
    } else {
        const QByteArray message = wire(box);
        if (box.faults & NoRead)
            note(QStringLiteral("FAULT %1 noread").arg(n));
        if (joined) {
            // The second box gets its own number and SENT event but shares the one write. Scale
            // frames, faults such as Split and the final wait are planned for the first box alone.
            const int m = ++boxes_;
            const QByteArray second = wire(*joined);
            note(QStringLiteral("FAULT %1 join %2").arg(n).arg(m));
            write(message + second);
            note(QStringLiteral("SENT %1 %2").arg(n).arg(escaped(message)), n, answered);
            note(QStringLiteral("SENT %1 %2").arg(m).arg(escaped(second)), m, answered);
            answersExpected_ += 2 * answered;
        } else {
            if (box.faults & Split) {
                // The cut counts framing bytes too; with an odd length the second part is longer,
                // so 7 bytes go as 3 and 4.
                const qsizetype half = message.size() / 2;
                note(QStringLiteral("FAULT %1 split %2").arg(n).arg(half));
                write(message.left(half));
                pause(kSplitPauseMs);
                write(message.mid(half));
            } else {
                write(message);
            }
            // SENT runs in the same pass of advance() as the write before it, so the awaiting_
            // entry is there before the event loop can deliver the answer.
            note(QStringLiteral("SENT %1 %2").arg(n).arg(escaped(message)), n, answered);
            answersExpected_ += answered;
        }
        if (box.faults & Repeat) {
            // The whole message of the first box goes again, in one piece even after a split and
            // without the second box of a join.
            pause(kRepeatPauseMs);
            write(message);
            // The station takes a repeated message once; a Torfresma
            // controller that sends it again gets its answer again.
            note(QStringLiteral("FAULT %1 repeat").arg(n), n, answered);
            answersExpected_ += answered;
        }
    }
    if (o_.line == Line::Torfresma && o_.waitAnswer) {
        // One wait at the end covers whatever this box asked for. A first box with garbage and a
        // repeat waits for 3 answers: junk, message and repeat. A silent box adds none, so its
        // wait passes if nothing earlier is open.
        Action wait{Action::WaitAnswers};
        wait.answers = answersExpected_;
        add(wait);
    }
    if (o_.intervalMs > 0)
        pause(o_.intervalMs);
}

// --- Running -----------------------------------------------------------------------

void Simulator::advance()
{
    // Socket signals may come back into here (a disconnect while writing):
    // the outer call goes on with the queue.
    if (running_)
        return;
    running_ = true;
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{running_};
    // The pause test keeps other callers, such as a new connection or a typed step, from cutting a
    // pause short.
    while (!ended_ && !pause_.isActive()) {
        if (actions_.empty()) {
            plan();
            continue;
        }
        Action &a = actions_.front();
        switch (a.kind) {
        case Action::WaitStep:
            // Steps already typed are used up before the end of input counts.
            if (stepsAvailable_ > 0) {
                --stepsAvailable_;
                break;
            }
            if (stdinClosed_) {
                // No more steps: the script ends here.
                actions_.clear();
                actions_.push_back({Action::Finish});
                continue;
            }
            return;
        case Action::WaitLink:
            if (!linkUp())
                return;
            break;
        case Action::Reconnect:
            // The action is popped before the link drops, and continue skips the pop at the end of
            // the loop, which would otherwise remove the WaitLink that follows.
            actions_.pop_front();
            dropLink();
            continue;
        case Action::Write:
            // A refused write is reported and the queue moves on; the bytes are not sent again.
            if (!(a.ms == 1 ? scalePty_->write(a.bytes) : writeLink(a.bytes)))
                event(QStringLiteral("LOST %1 %2 did not take %3").arg(a.box).arg(a.ms == 1 ? QStringLiteral("the scale port") : linkName(), escaped(a.bytes)));
            break;
        case Action::Event:
            // flushAnswers() falls back on this number when an answer comes that no entry in
            // awaiting_ accounts for.
            if (a.text.startsWith(QLatin1String("SENT ")))
                lastSent_ = a.box;
            for (int i = 0; i < a.answers; ++i)
                awaiting_.push_back(a.box);
            event(a.text);
            break;
        case Action::Pause: {
            // The time is copied because popping destroys the action a refers to. The pop has to
            // come first, or the timer's call to advance() would start the same pause again.
            const int ms = a.ms;
            actions_.pop_front();
            pause_.start(ms);
            return;
        }
        case Action::Scale:
            // The last frame becomes the stable one and leaves the moving list. Six frames give 5
            // sent once each and then the sixth repeated; a single frame repeats from the start.
            scaleMoving_.assign(a.frames.begin(), a.frames.end());
            scaleStable_ = scaleMoving_.empty() ? QByteArray() : scaleMoving_.back();
            if (!scaleMoving_.empty())
                scaleMoving_.pop_back();
            onScaleTick();   // the new weight goes out at once
            break;
        case Action::WaitAnswers:
            // Each arriving answer brings advance() back here, so a running deadline is left
            // alone: the timeout counts from the start of the wait, not from the latest answer.
            if (answersReceived_ < a.answers) {
                if (!deadline_.isActive())
                    deadline_.start(o_.answerTimeoutMs);
                return;
            }
            deadline_.stop();
            break;
        case Action::Finish:
            actions_.clear();
            // From here advance() does nothing more, but the scale goes on streaming and
            // connections stay up while lingering.
            ended_ = true;
            event(QStringLiteral("DONE %1").arg(boxes_));
            QTimer::singleShot(int(o_.lingerSeconds * 1000), this, [this] { emit finished(0); });
            return;
        }
        actions_.pop_front();
    }
}

QString Simulator::linkName() const
{
    switch (o_.line) {
    case Line::Reader:
        return QStringLiteral("the reader port");
    case Line::Aplipack:
        return QStringLiteral("the station's Aplipack connection");
    case Line::Torfresma:
        break;
    }
    return QStringLiteral("the station's Torfresma server");
}

bool Simulator::linkUp() const
{
    switch (o_.line) {
    case Line::Reader:
        // A label without its weight would be of no use, so the reader line counts as up only with
        // the reader port open and the scale connected too.
        if (!readerOpen_)
            return false;
        if (!o_.networkScale)
            return scaleOpen_;
        for (const QPointer<QTcpSocket> &c : scaleClients_)
            if (c && c->state() == QAbstractSocket::ConnectedState)
                return true;
        return false;
    case Line::Aplipack:
    case Line::Torfresma:
        break;
    }
    return station_ && station_->state() == QAbstractSocket::ConnectedState;
}

void Simulator::dropLink()
{
    // This only asks for the close. An Aplipack station has to call again; for Torfresma the
    // disconnected handler starts the retry timer.
    if (station_)
        station_->disconnectFromHost();
}

bool Simulator::writeLink(const QByteArray &bytes)
{
    if (o_.line == Line::Reader)
        return readerPty_->write(bytes);
    // The link may have gone since the WaitLink action, for example during the pause of a split
    // message.
    if (!linkUp())
        return false;
    station_->write(bytes);
    // Flushing hands the bytes to the system now instead of on return to the event loop. True
    // means the socket took them, not that the station read them.
    station_->flush();
    return true;
}

void Simulator::onAplipackConnection()
{
    while (QTcpSocket *s = server_.nextPendingConnection()) {
        // The controller serves one station: the newest call wins.
        if (station_)
            station_->abort();
        station_ = s;
        const QString peer = QStringLiteral("%1:%2").arg(s->peerAddress().toString()).arg(s->peerPort());
        connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        connect(s, &QTcpSocket::disconnected, this, [this, s, peer] {
            event(QStringLiteral("DISCONNECTED aplipack %1").arg(peer));
            s->deleteLater();
        });
        event(QStringLiteral("CONNECTED aplipack %1").arg(peer));
    }
    advance();
}

void Simulator::onScaleConnection()
{
    while (QTcpSocket *s = server_.nextPendingConnection()) {
        const QString peer = QStringLiteral("%1:%2").arg(s->peerAddress().toString()).arg(s->peerPort());
        // Clients are held by QPointer, which turns null when deleteLater() has done its work;
        // users of the list test for that.
        scaleClients_.emplace_back(s);
        connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        connect(s, &QTcpSocket::disconnected, this, [this, s, peer] {
            event(QStringLiteral("DISCONNECTED scale %1").arg(peer));
            s->deleteLater();
        });
        event(QStringLiteral("CONNECTED scale %1").arg(peer));
    }
    advance();
}

void Simulator::connectTorfresma()
{
    // A retry timer may still fire while lingering; no new call is made then.
    if (ended_)
        return;
    auto *s = new QTcpSocket(this);
    station_ = s;
    const QString peer = QStringLiteral("%1:%2").arg(o_.torfresmaHost).arg(o_.torfresmaPort);
    connect(s, &QTcpSocket::connected, this, [this, peer] {
        if (!readyShown_) {
            readyShown_ = true;
            event(QStringLiteral("READY torfresma=%1").arg(peer));
        }
        event(QStringLiteral("CONNECTED torfresma %1").arg(peer));
        advance();
    });
    connect(s, &QTcpSocket::readyRead, this, &Simulator::onTorfresmaRead);
    connect(s, &QTcpSocket::disconnected, this, [this, s, peer] {
        event(QStringLiteral("DISCONNECTED torfresma %1").arg(peer));
        // No more bytes can come on this connection, so an unfinished answer is reported now and
        // cannot run into the first one of the next connection.
        flushAnswers(true);
        s->deleteLater();
        retry_.start(kRetryMs);
    });
    // Refused or unreachable: the station is not listening yet; call again.
    connect(s, &QTcpSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError) {
        // Errors on a live connection are left to the disconnected handler, and the timer test
        // keeps one failure from being scheduled twice.
        if (s->state() == QAbstractSocket::UnconnectedState && !retry_.isActive() && station_ == s) {
            s->deleteLater();
            retry_.start(kRetryMs);
        }
    });
    s->connectToHost(o_.torfresmaHost, o_.torfresmaPort);
}

void Simulator::onTorfresmaRead()
{
    if (!station_)
        return;
    answerBuffer_ += station_->readAll();
    flushAnswers(false);
    // Each read starts the quiet time anew, so an answer arriving in several pieces is not cut in
    // the middle.
    answerQuiet_.start(kAnswerQuietMs);
}

void Simulator::flushAnswers(bool all)
{
    // The station's answers ("200: ..." or "400: ...") come without a line
    // end: one ends where the next begins, at a line end, or when the
    // station falls quiet.
    static const QRegularExpression start(QStringLiteral("(?=[24]00: )|[\\r\\n]+"));
    const QString text = QString::fromLatin1(answerBuffer_);   // the station writes its code page
    QStringList parts = text.split(start);
    QString rest;
    // The last part may still be growing and goes back into the buffer. "200: a400: b" reports
    // "200: a" now and keeps "400: b"; after a line end the last part is empty, so the answer
    // before it is reported at once.
    if (!all && !parts.isEmpty())
        rest = parts.takeLast();
    answerBuffer_ = rest.toLatin1();
    for (const QString &p : parts) {
        if (p.trimmed().isEmpty())
            continue;
        int box = lastSent_;
        if (!awaiting_.empty()) {
            box = awaiting_.front();
            awaiting_.pop_front();
        }
        event(QStringLiteral("ANSWER %1 %2").arg(box).arg(p));
        // Late answers pay off timed-out boxes first and leave the current wait's count as it is.
        if (owed_ > 0)
            --owed_;
        else
            ++answersReceived_;
    }
    if (!parts.isEmpty())
        advance();
}

void Simulator::onScaleTick()
{
    QByteArray body;
    if (!scaleMoving_.empty()) {
        body = scaleMoving_.front();
        scaleMoving_.pop_front();
    } else {
        body = scaleStable_;
    }
    // Empty means no weight has been set yet or the box is silent; not even the start and stop
    // characters go out.
    if (body.isEmpty())
        return;
    const QByteArray frame = o_.scaleStart + body + o_.scaleStop;
    if (scalePty_) {
        // Nobody has the port open: the frames are lost, as on a cable.
        if (scaleOpen_)
            scalePty_->write(frame);
        return;
    }
    for (const QPointer<QTcpSocket> &c : scaleClients_)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            c->write(frame);
}

void Simulator::watchPorts()
{
    auto look = [this](Pty *pty, QSocketNotifier *drain, bool &open, const char *device) {
        if (!pty)
            return false;
        // Only a change is reported and acted on, so the regular checks stay quiet while a port
        // keeps its state.
        const bool now = pty->peerOpen();
        if (now == open)
            return false;
        open = now;
        if (now)
            drain->setEnabled(true);
        event(QStringLiteral("%1 %2 %3").arg(now ? QStringLiteral("CONNECTED") : QStringLiteral("DISCONNECTED"),
                                             QLatin1String(device), pty->link()));
        return true;
    };
    // Both ports are looked at before advance() runs, so linkUp() judges by the current state of
    // the two and neither change goes unreported.
    const bool reader = look(readerPty_.get(), readerDrain_.get(), readerOpen_, "reader");
    const bool scale = look(scalePty_.get(), scaleDrain_.get(), scaleOpen_, "scale");
    if (reader || scale)
        advance();
}

void Simulator::onStdin()
{
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // End of input leaves the descriptor readable, so the notifier is turned off or it would fire
    // without end.
    if (n <= 0) {
        if (n < 0 && errno == EINTR)
            return;
        stdinClosed_ = true;
        stdin_->setEnabled(false);
    } else {
        // Only line ends count, whatever the line says: two newlines in one read make two steps,
        // and text without one makes none yet.
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] == '\n')
                ++stepsAvailable_;
    }
    advance();
}

}  // namespace kaldo::linesim

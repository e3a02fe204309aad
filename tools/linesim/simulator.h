// The line simulator: plays one line's devices for the station, box after
// box, on one event loop.
//
//  - Reader line: the serial label reader on a pseudo-terminal, and the
//    scale on another pseudo-terminal or as a TCP server streaming frames;
//  - Aplipack: a TCP server the station connects to, sending replies;
//  - Torfresma: a TCP client connecting to the station's server, sending
//    reading strings and reporting the station's answers.
//
// Events go to standard output, one a line, flushed (see --help).
#pragma once

#include "boxes.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kaldo::linesim {

struct Options {
    Line line = Line::Reader;
    // Reader line.
    QString serialDir, reader, scale;   // scale empty: network scale
    bool networkScale = false;
    quint16 scalePort = 0;
    QByteArray readerStart = "<", readerStop = ">";
    char scaleStart = '\x02', scaleStop = '\x03';
    int scalePeriodMs = 100;
    // Controllers.
    QHostAddress listen = QHostAddress::LocalHost;
    quint16 aplipackPort = 0;
    QString torfresmaHost;
    quint16 torfresmaPort = 0;
    QByteArray lineEnd;   // after each controller message
    // Pacing.
    int intervalMs = 3000;
    bool waitAnswer = true;
    int answerTimeoutMs = 10000;
    bool step = false;
    double lingerSeconds = 0;
};

// A serial device: a pseudo-terminal whose station side is linked as
// DIR/COMn. The simulator holds only the device side, so it can tell
// whether the station has the port open.
class Pty {
public:
    // Creates the pair and links `link` to the station's side.
    explicit Pty(const QString &link);
    ~Pty();
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    // Writes everything; false when the station's side does not take it
    // (nobody reads and the terminal's buffer is full).
    bool write(const QByteArray &bytes);
    int master() const { return master_; }
    const QString &link() const { return link_; }
    // The station has the port open (the terminal is not hung up).
    bool peerOpen() const;

private:
    int master_ = -1;
    QString link_;
};

class Simulator : public QObject {
    Q_OBJECT
public:
    Simulator(Options options, std::function<std::optional<Box>()> next);
    ~Simulator() override;

    // Makes the devices; throws std::runtime_error naming what failed.
    void start();
    // SIGTERM: "STOPPED" and the end.
    void stop();

signals:
    void finished(int exitCode);

private:
    // One step of a box's play.
    struct Action {
        enum Kind { WaitStep, WaitLink, Reconnect, Write, Event, Pause, Scale, WaitAnswers, Finish };
        Action(Kind k) : kind(k) {}
        Kind kind;
        QByteArray bytes;        // Write
        QString text;            // Event
        int ms = 0;              // Pause
        int box = 0;             // the box number the action belongs to
        int answers = 0;         // WaitAnswers: answers expected so far; Event: answers this message asks for
        std::vector<QByteArray> frames;   // Scale: moving frames, then the stable one (last) repeated; none: silence
    };

    void plan();                    // the actions of the next box (or the end)
    void planBox(const Box &box, std::optional<Box> joined);
    void advance();                 // runs actions until one has to wait
    bool linkUp() const;
    QString linkName() const;
    void dropLink();
    bool writeLink(const QByteArray &bytes);
    void event(const QString &line);

    void onAplipackConnection();
    void onScaleConnection();
    void connectTorfresma();
    void onTorfresmaRead();
    void flushAnswers(bool all);
    void onScaleTick();
    void onStdin();
    void watchPorts();   // reader line: ports opened and closed by the station

    Options o_;
    std::function<std::optional<Box>()> next_;
    std::deque<Action> actions_;
    int boxes_ = 0;          // boxes taken from the script so far
    int lastSent_ = 0;
    int answersReceived_ = 0, answersExpected_ = 0;
    int owed_ = 0;           // answers of boxes whose wait timed out
    std::deque<int> awaiting_;   // the box of each answer to come, in order
    bool running_ = false;
    bool waiting_ = false, ended_ = false, readyShown_ = false;
    int stepsAvailable_ = 0;
    bool stdinClosed_ = false;

    std::unique_ptr<Pty> readerPty_, scalePty_;
    std::unique_ptr<QSocketNotifier> readerDrain_, scaleDrain_, stdin_;
    QTcpServer server_;                 // Aplipack, or the network scale
    QPointer<QTcpSocket> station_;      // the station's connection (Aplipack) or ours (Torfresma)
    std::vector<QPointer<QTcpSocket>> scaleClients_;
    QTimer scaleTimer_, answerQuiet_, deadline_, pause_, retry_, portWatch_;
    bool readerOpen_ = false, scaleOpen_ = false;
    std::deque<QByteArray> scaleMoving_;
    QByteArray scaleStable_;
    QByteArray answerBuffer_;
};

}  // namespace kaldo::linesim

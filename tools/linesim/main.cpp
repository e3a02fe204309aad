// kaldo-linesim: plays a boxing line's devices for the production station
// (see simulator.h and the help text below).
#include "boxes.h"
#include "simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kaldo::linesim;

namespace {

// Printed as it stands by main, so the limits and defaults quoted here are kept by hand alongside
// the code that enforces them: the ranges passed to intOption, the fault masks built in main and
// the field widths in checkFits. A change to one needs the other. It is a raw string, so
// backslashes such as \xHH reach the reader unchanged.
const char kHelp[] = R"(Usage: kaldo-linesim LINE-DEVICES (--script FILE | --demo-plant) [OPTIONS]

Plays a boxing line's devices for the production station, box after box: the
serial label reader and a serial or network scale, the Aplipack controller
(a TCP server the station connects to) or the Torfresma controller (a TCP
client of the station's server). Events go to standard output, one a line;
errors to standard error with exit status 1.

Line devices (one line per run):
  --serial-dir DIR --reader COMn --scale COMn
                        Label reader and serial scale on pseudo-terminals, the
                        station's side linked as DIR/COMn (run the station with
                        KALDO_SERIAL_DIR=DIR).
  --serial-dir DIR --reader COMn --scale-port P
                        Label reader on a pseudo-terminal and a network scale
                        listening on port P (0: any free port).
  --aplipack-port P     The Aplipack controller, listening on port P (0: any).
  --torfresma HOST:PORT The Torfresma controller, calling the station's server
                        at HOST:PORT (again every 0.5 s until it answers).

Boxes:
  --script FILE         Boxes from FILE (format below).
  --demo-plant          Boxes from the demo plant's unused pre-labels of the
                        line played (kaldo db init --demo), in order.
  --boxes N             With --demo-plant: how many (default 20; 0: endless).
  --seed N              With --demo-plant: the weights' random seed (default 1).
  --fault-rate R        With --demo-plant: share of boxes (0 to 1, default 0)
                        that get a fault fitting the line.

Pacing:
  --interval MS         Pause after each box (default 3000).
  --answer-timeout MS   Torfresma: how long to wait for the station's answers
                        to a box before the next one (default 10000).
  --no-wait-answer      Torfresma: do not wait for answers.
  --step                Wait for a line on standard input before each box (and
                        before ending); end of input ends the script there.
  --linger S            Stay connected S seconds after the last box (default 0).
  --stop-with-parent    End (as on SIGTERM) when the program that started this
                        one ends, however it ends.

Device details:
  --listen ADDR         Address the TCP servers listen on (default 127.0.0.1).
  --line-end none|cr|lf|crlf
                        After each controller message (default none: the
                        controller's fixed layout or the weight's "g" ends it).
  --reader-start TEXT, --reader-stop TEXT
                        Around each label (default "<" and ">", the demo
                        workstations' STRING_INICIO_LEITOR/STRING_FIM_LEITOR).
  --scale-period MS     A scale sends its weight this often (default 100).

Script: one box per line, fields separated by blanks, "#" starts a comment:
  PRODUCT PRE-LABEL PIECES WEIGHT [FAULT...]
  PRODUCT    product code, digits (up to 9; Aplipack: up to 6)
  PRE-LABEL  pre-label key, digits (up to 10); Aplipack: the pre-label's
             identifier (id_alfa, up to 7 characters)
  PIECES     0 to 99 (Aplipack: 0 to 999)
  WEIGHT     kilograms with "." (18.250) or grams with "g" (18250g)
  FAULT      garbage    junk before the box: a junk message (controllers),
                        junk bytes outside the label's delimiters and between
                        the scale's frames (reader line)
             unstable   the scale sends 5 moving weights before the stable one
             silence    the scale (reader line) or the controller sends
                        nothing for this box
             reconnect  the controller's connection is closed and made again
                        before the box (Aplipack: the station calls again)
             repeat     the message is sent twice (the station takes it once;
                        a Torfresma controller is answered twice)
             split      the message goes out in two writes 100 ms apart
             join       this box's message and the next box's in one write
                        (controllers)
             noread     Aplipack: "NO LEIDO" instead of the reply
Example:
  1002 4001 10 16.75               # reader line: label 0000010020000004001R1010%
  1002 AP01001 10 16.75 split      # Aplipack
  2001 2002 12 17900g repeat join  # Torfresma

What each device sends:
  label      product (9 digits) + pre-label key (10) + "R1" + pieces (3) + "%",
             between --reader-start and --reader-stop
  scale      STX + "E" (stable; "M" moving) + grams (6 digits) + ETX, the demo
             scale model's layout (weight at 2, 6 digits, 3 decimals,
             stability character "E" at 1)
  Aplipack   "00" + identifier (7) + "-" + product (6) + pieces (3) + "-" +
             kilograms with "." (5 characters)
  Torfresma  the reader's 25-character label + grams + "g"

Events on standard output (texts with bytes outside printable ASCII shown as
\xHH, \r, \n, and "\" as "\\"):
  READY KEY=VALUE...       the devices are up: reader=PATH scale=PATH,
                           scale-tcp=ADDR:PORT, aplipack=ADDR:PORT, or
                           torfresma=HOST:PORT (once first connected)
  CONNECTED DEVICE PEER / DISCONNECTED DEVICE PEER
  SCALE N FRAME            the frame the scale repeats for box N
  FAULT N KIND [DETAIL]    a fault injected on box N
  SENT N TEXT              box N's message, exactly as written
  ANSWER N TEXT            the station's answer (Torfresma) to box N (answers
                           are matched to the messages in order; one more
                           than expected goes with the box last sent)
  TIMEOUT N                no answer to box N in time
  LOST N WHY               box N's bytes could not be written
  DONE N                   the script has ended after N boxes
  STOPPED N                SIGTERM/SIGINT after N boxes
)";

// Index 1 is written by the signal handler and index 0 is watched by the event loop. It is global
// because a signal handler gets no context argument, and main fills it before installing the
// handlers, so onSignal does not meet the -1 values.
int g_signal[2] = {-1, -1};

// Runs between any two instructions of the program, so it may only make async-signal-safe calls.
// write() is one; Qt calls, allocation and stdio are not, which is why the actual stop is left to
// the notifier in main.
void onSignal(int)
{
    // The value of the byte means nothing; its arrival alone wakes the loop.
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signal[1], &c, 1);
}

// Leaves through std::exit, so callers need no return after it, but the destructors of main's
// locals do not run. That suits its present callers, which all run before the Simulator is
// created.
[[noreturn]] void usage(const QString &message)
{
    std::fprintf(stderr, "kaldo-linesim: %s\nTry 'kaldo-linesim --help'.\n", message.toUtf8().constData());
    std::exit(1);
}

// Both bounds are inclusive, and main relies on them for its narrowing casts: 0 to 65535 fits
// quint16 without loss. The fallback is returned without a range check, so the caller must pass a
// valid one.
int intOption(const QCommandLineParser &p, const QString &name, int fallback, int min, int max)
{
    if (!p.isSet(name))
        return fallback;
    bool ok = false;
    // toInt clears ok for empty text, for "1.5" and for a number too large for int, so an overflow
    // is reported like any other bad value.
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min || v > max)
        usage(QStringLiteral("--%1 must be a whole number from %2 to %3, got '%4'").arg(name).arg(min).arg(max).arg(p.value(name)));
    return v;
}

// The name becomes a link inside the serial directory, so a "/" would put it somewhere else; an
// empty value, as from "--scale=", is refused too. The COM prefix itself is not checked.
QByteArray comName(const QCommandLineParser &p, const QString &name)
{
    const QString v = p.value(name);
    if (v.isEmpty() || v.contains(QLatin1Char('/')))
        usage(QStringLiteral("--%1 must be a port name such as COM2, got '%2'").arg(name, v));
    return v.toUtf8();
}

}  // namespace

// Options are checked in full, and a script is parsed to its end, before any signal handler is
// installed or device started, so a mistake in either ends the run with status 1 and nothing half
// open.
int main(int argc, char **argv)
{
    // Done on the raw arguments before Qt starts, so help is shown even when the other options are
    // wrong or missing.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    // The value name makes each of these options take an argument; those in the next loop have
    // none and are plain switches. Descriptions stay empty because kHelp is the text shown.
    for (const char *name : {"serial-dir", "reader", "scale", "scale-port", "aplipack-port", "torfresma", "script", "boxes",
                             "seed", "fault-rate", "interval", "answer-timeout", "linger", "listen", "line-end",
                             "reader-start", "reader-stop", "scale-period"})
        p.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char *name : {"demo-plant", "no-wait-answer", "step", "stop-with-parent"})
        p.addOption(QCommandLineOption(QString::fromLatin1(name)));
    // parse() only reports failure, where process() would print its own message and exit; this way
    // errors keep the form usage() gives them.
    if (!p.parse(app.arguments()))
        usage(p.errorText());
    if (!p.positionalArguments().isEmpty())
        usage(QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first()));

    Options o;
    // Each option adds 0 or 1, so the sum is 1 only when exactly one line is named. The if chain
    // below relies on that: its last branch takes --torfresma as given.
    const int lines = int(p.isSet(QStringLiteral("reader"))) + int(p.isSet(QStringLiteral("aplipack-port")))
                      + int(p.isSet(QStringLiteral("torfresma")));
    if (lines != 1)
        usage(QStringLiteral("name one line's devices: --reader (with --scale or --scale-port), --aplipack-port or --torfresma"));
    // The faults the chosen devices can play. parseScript refuses a fault outside this mask, and
    // DemoStream draws only from it.
    unsigned allowed = 0;
    if (p.isSet(QStringLiteral("reader"))) {
        o.line = Line::Reader;
        if (!p.isSet(QStringLiteral("serial-dir")))
            usage(QStringLiteral("--reader needs --serial-dir DIR (the station's KALDO_SERIAL_DIR)"));
        o.serialDir = p.value(QStringLiteral("serial-dir"));
        o.reader = QString::fromUtf8(comName(p, QStringLiteral("reader")));
        // Two equal flags mean neither scale was named or both were; only exactly one gets past
        // this test.
        if (p.isSet(QStringLiteral("scale")) == p.isSet(QStringLiteral("scale-port")))
            usage(QStringLiteral("--reader needs one scale: --scale COMn (serial) or --scale-port P (network)"));
        if (p.isSet(QStringLiteral("scale"))) {
            o.scale = QString::fromUtf8(comName(p, QStringLiteral("scale")));
            // Both names are links in the same directory, so equal ones would claim the same path.
            if (o.scale == o.reader)
                usage(QStringLiteral("the reader and the scale need ports of their own"));
        } else {
            o.networkScale = true;
            o.scalePort = quint16(intOption(p, QStringLiteral("scale-port"), 0, 0, 65535));
        }
        // Tested with isSet rather than for empty text, so an explicitly empty delimiter replaces
        // the default instead of being taken for a missing option.
        if (p.isSet(QStringLiteral("reader-start")))
            o.readerStart = p.value(QStringLiteral("reader-start")).toLatin1();
        if (p.isSet(QStringLiteral("reader-stop")))
            o.readerStop = p.value(QStringLiteral("reader-stop")).toLatin1();
        // Join and Reconnect concern a TCP message stream and NoRead is an Aplipack reply, so none
        // of them fits the reader line.
        allowed = Garbage | Unstable | Silence | Repeat | Split;
    } else if (p.isSet(QStringLiteral("aplipack-port"))) {
        o.line = Line::Aplipack;
        o.aplipackPort = quint16(intOption(p, QStringLiteral("aplipack-port"), 0, 0, 65535));
        allowed = Garbage | Silence | Reconnect | Repeat | Split | Join | NoRead;
    } else {
        o.line = Line::Torfresma;
        const QString target = p.value(QStringLiteral("torfresma"));
        // The last colon is the separator, so a host that has colons itself still splits:
        // "::1:5000" has it at index 3, giving host "::1" and port 5000.
        const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
        bool ok = false;
        // With no colon, or with nothing before it as in ":5000", ok stays false and the test
        // below refuses the target. Port 0 is refused as well, since this side calls out and needs
        // a real port.
        const int port = colon > 0 ? target.mid(colon + 1).toInt(&ok) : 0;
        if (!ok || port < 1 || port > 65535)
            usage(QStringLiteral("--torfresma must be HOST:PORT, got '%1'").arg(target));
        o.torfresmaHost = target.left(colon);
        o.torfresmaPort = quint16(port);
        allowed = Garbage | Silence | Reconnect | Repeat | Split | Join;
    }
    // setAddress takes numeric addresses and does not resolve host names. Without the option it is
    // not called, so the default in Options stays.
    if (p.isSet(QStringLiteral("listen")) && !o.listen.setAddress(p.value(QStringLiteral("listen"))))
        usage(QStringLiteral("--listen must be an IP address, got '%1'").arg(p.value(QStringLiteral("listen"))));
    if (p.isSet(QStringLiteral("line-end"))) {
        const QString e = p.value(QStringLiteral("line-end"));
        if (e == QLatin1String("none"))
            o.lineEnd.clear();
        else if (e == QLatin1String("cr"))
            o.lineEnd = "\r";
        else if (e == QLatin1String("lf"))
            o.lineEnd = "\n";
        else if (e == QLatin1String("crlf"))
            o.lineEnd = "\r\n";
        else
            usage(QStringLiteral("--line-end must be none, cr, lf or crlf, got '%1'").arg(e));
    }
    // The current field value serves as the fallback, so these defaults live in Options and are
    // not repeated here.
    o.intervalMs = intOption(p, QStringLiteral("interval"), o.intervalMs, 0, 3600000);
    o.answerTimeoutMs = intOption(p, QStringLiteral("answer-timeout"), o.answerTimeoutMs, 1, 3600000);
    o.scalePeriodMs = intOption(p, QStringLiteral("scale-period"), o.scalePeriodMs, 1, 60000);
    o.waitAnswer = !p.isSet(QStringLiteral("no-wait-answer"));
    o.step = p.isSet(QStringLiteral("step"));
    if (p.isSet(QStringLiteral("linger"))) {
        bool ok = false;
        o.lingerSeconds = p.value(QStringLiteral("linger")).toDouble(&ok);
        if (!ok || o.lingerSeconds < 0 || o.lingerSeconds > 86400)
            usage(QStringLiteral("--linger must be seconds from 0 to 86400, got '%1'").arg(p.value(QStringLiteral("linger"))));
    }

    // The boxes.
    std::function<std::optional<Box>()> next;
    if (p.isSet(QStringLiteral("script")) == p.isSet(QStringLiteral("demo-plant")))
        usage(QStringLiteral("give the boxes: --script FILE or --demo-plant"));
    if (p.isSet(QStringLiteral("script"))) {
        const QString path = p.value(QStringLiteral("script"));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "kaldo-linesim: cannot read the script %s: %s\n", path.toUtf8().constData(),
                         file.errorString().toUtf8().constData());
            return 1;
        }
        std::vector<Box> boxes;
        try {
            // The script is read and checked whole, so a bad last line is reported before the
            // first box is played.
            boxes = parseScript(QString::fromUtf8(file.readAll()), path, o.line, allowed);
        } catch (const ScriptError &e) {
            std::fprintf(stderr, "kaldo-linesim: %s\n", e.what());
            return 1;
        }
        // std::function needs a callable that can be copied. The pointer keeps copies cheap, but
        // the position i belongs to each copy, so one copy should be used for the whole run; main
        // moves it into the Simulator.
        auto shared = std::make_shared<std::vector<Box>>(std::move(boxes));
        // An empty script, or one holding only comments, gives nullopt on the first call.
        next = [shared, i = size_t(0)]() mutable -> std::optional<Box> {
            if (i >= shared->size())
                return std::nullopt;
            return (*shared)[i++];
        };
    } else {
        const int count = intOption(p, QStringLiteral("boxes"), 20, 0, 100000000);
        // The upper limit is the largest int, so the cast to uint32_t below keeps every accepted
        // seed as it is.
        const int seed = intOption(p, QStringLiteral("seed"), 1, 0, 2147483647);
        double rate = 0;
        if (p.isSet(QStringLiteral("fault-rate"))) {
            bool ok = false;
            rate = p.value(QStringLiteral("fault-rate")).toDouble(&ok);
            if (!ok || rate < 0 || rate > 1)
                usage(QStringLiteral("--fault-rate must be from 0 to 1, got '%1'").arg(p.value(QStringLiteral("fault-rate"))));
        }
        auto stream = std::make_shared<DemoStream>(o.line, uint32_t(seed), rate, allowed);
        next = [stream, count, i = 0]() mutable -> std::optional<Box> {
            // A count of 0 skips this test, which makes the stream endless. With 20, calls 1 to 20
            // give boxes and call 21 gives nullopt.
            if (count > 0 && i >= count)
                return std::nullopt;
            ++i;
            return stream->next();
        };
    }

    // SIGTERM and SIGINT reach the event loop through a socket pair.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal) != 0) {
        std::perror("kaldo-linesim: cannot create the signal socket pair");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Writing to a peer that has closed would otherwise kill the process; now the write fails with
    // EPIPE and the caller can deal with it.
    std::signal(SIGPIPE, SIG_IGN);
    // Must follow the sigaction calls: a SIGTERM arriving or raised here then goes through
    // onSignal, and its byte waits in the socket until the event loop runs. With the default
    // action the process would die on the spot.
    if (p.isSet(QStringLiteral("stop-with-parent"))) {
        // Read before the prctl call so that a change of parent in between shows up as a different
        // pid below.
        const pid_t parent = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)   // it ended before the request took hold
            ::raise(SIGTERM);
    }
    // Seeds std::rand differently from run to run. DemoStream has its own generator, so the boxes
    // of a given --seed are not affected.
    std::srand(unsigned(::getpid()));

    Simulator sim(o, std::move(next));
    // Declared after sim and so destroyed before it, which keeps the reference captured by the
    // lambda valid as long as the notifier can fire.
    QSocketNotifier signalNotifier(g_signal[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &sim, [&sim] {
        char c;
        // The byte has to be taken out, or the notifier would fire again and again. Each
        // activation reads one, so a second signal leads to another stop() call.
        [[maybe_unused]] const ssize_t n = ::read(g_signal[0], &c, 1);
        sim.stop();
    });
    // Queued because exit() has no effect before the loop runs: if finished is emitted inside
    // start(), the call waits and ends app.exec() once it begins. The code then becomes the exit
    // status.
    QObject::connect(&sim, &Simulator::finished, &app, [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    try {
        // A failure thrown while starting ends the run here with status 1, before the event loop
        // is entered.
        sim.start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kaldo-linesim: %s\n", e.what());
        return 1;
    }
    return app.exec();
}

#include "platform/printing.h"

#include <cups/cups.h>
#include <memory>
#include <mutex>

namespace kaldo::platform {

namespace {

std::mutex g_mutex;      // guards the two settings below
QString g_server;
QString g_selected;

// The calling thread's CUPS connection, pointed at the configured server
// (libcups keeps its server and connection per thread).
struct Connection {
    http_t *http = CUPS_HTTP_DEFAULT;
    Connection()
    {
        const QByteArray server = printServer().toUtf8();
        const char *current = cupsServer();
        if (server.isEmpty())
            cupsSetServer(nullptr);
        else if (current == nullptr || server != current)
            cupsSetServer(server.constData());
    }
    bool ok() const { return true; }
};

struct Dests {
    cups_dest_t *dests = nullptr;
    int count = 0;
    explicit Dests(http_t *http) { count = cupsGetDests2(http, &dests); }
    ~Dests() { cupsFreeDests(count, dests); }
};

QString lastError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

}  // namespace

void setPrintServer(const QString &server)
{
    std::lock_guard lock(g_mutex);
    g_server = server;
}

QString printServer()
{
    std::lock_guard lock(g_mutex);
    return g_server;
}

QStringList printerNames()
{
    Connection c;
    if (!c.ok())
        return {};
    Dests d(c.http);
    QStringList names;
    for (int i = 0; i < d.count; ++i) {
        if (d.dests[i].instance == nullptr)
            names << QString::fromUtf8(d.dests[i].name);
    }
    return names;
}

QString defaultPrinterName()
{
    Connection c;
    if (!c.ok())
        return {};
    Dests d(c.http);
    for (int i = 0; i < d.count; ++i) {
        if (d.dests[i].is_default)
            return QString::fromUtf8(d.dests[i].name);
    }
    return {};
}

void selectPrinterContaining(const QString &partialName)
{
    const QString wanted = partialName.toUpper();
    for (const QString &name : printerNames()) {
        if (name.toUpper().contains(wanted)) {
            std::lock_guard lock(g_mutex);
            g_selected = name;
            return;
        }
    }
}

QString selectedPrinterName()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_selected.isEmpty())
            return g_selected;
    }
    return defaultPrinterName();
}

void clearPrinterSelection()
{
    std::lock_guard lock(g_mutex);
    g_selected.clear();
}

int notAcceptingJobsCode()
{
    return IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS;
}

PrintResult printRaw(const QString &printer, const QByteArray &data, const QString &title)
{
    PrintResult r;
    const QString name = printer.isEmpty() ? selectedPrinterName() : printer;
    Connection c;
    if (name.isEmpty() || !c.ok()) {
        r.stage = PrintStage::Open;
        r.detail = c.ok() ? QStringLiteral("no default printer") : lastError();
        return r;
    }
    const QByteArray nameUtf8 = name.toUtf8();
    cups_dest_t *dest = cupsGetNamedDest(c.http, nameUtf8.constData(), nullptr);
    if (dest == nullptr) {
        r.stage = PrintStage::Open;
        r.detail = QStringLiteral("printer %1 not found: %2").arg(name, lastError());
        return r;
    }
    std::unique_ptr<cups_dest_t, void (*)(cups_dest_t *)> destGuard(dest, [](cups_dest_t *d) { cupsFreeDests(1, d); });

    // A stopped queue would keep the job until someone starts it again:
    // for a label that is not printed, so it is refused here.
    const char *state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char *accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    if ((state && QByteArray(state).toInt() == IPP_PSTATE_STOPPED) || (accepting && qstrcmp(accepting, "false") == 0)) {
        r.stage = PrintStage::AddJob;
        r.code = IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS;
        r.detail = QStringLiteral("printer %1 is stopped or not accepting jobs").arg(name);
        return r;
    }

    const QByteArray titleUtf8 = title.toUtf8();
    const int job = cupsCreateJob(c.http, nameUtf8.constData(), titleUtf8.constData(), 0, nullptr);
    if (job == 0) {
        r.stage = PrintStage::AddJob;
        r.code = int(cupsLastError());
        r.detail = lastError();
        return r;
    }
    if (cupsStartDocument(c.http, nameUtf8.constData(), job, titleUtf8.constData(), CUPS_FORMAT_RAW, 1)
            != HTTP_STATUS_CONTINUE
        || cupsWriteRequestData(c.http, data.constData(), size_t(data.size())) != HTTP_STATUS_CONTINUE) {
        r.stage = PrintStage::Transfer;
        r.code = int(cupsLastError());
        r.detail = lastError();
        cupsFinishDocument(c.http, nameUtf8.constData());
        cupsCancelJob2(c.http, nameUtf8.constData(), job, 0);
        return r;
    }
    if (cupsFinishDocument(c.http, nameUtf8.constData()) > IPP_STATUS_OK_CONFLICTING) {
        r.stage = PrintStage::Schedule;
        r.code = int(cupsLastError());
        r.detail = lastError();
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace kaldo::platform

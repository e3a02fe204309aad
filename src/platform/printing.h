// Printers, through CUPS (the plant's workstations used the Windows print
// spooler for the same jobs). Every job is raw: the bytes reach the printer
// as they are, the way label printers take ZPL and EPL.
//
// The "selected printer" is the process's current printer, as the station
// has always had it: initially the default destination; selecting a
// printer by part of its name keeps that choice for later jobs of the
// process that name no printer.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kaldo::platform {

// The CUPS server ("host:port" or a socket path); empty: CUPS's own choice
// (CUPS_SERVER, client.conf, the local scheduler).
void setPrintServer(const QString &server);
QString printServer();

QStringList printerNames();          // destinations, in CUPS's order
QString defaultPrinterName();        // empty when the server has no default

// Selects the first destination whose name, in upper case, contains
// partialName in upper case; without a match the selection stays.
void selectPrinterContaining(const QString &partialName);
// The selected printer: the last selection, else the default destination;
// empty when there is neither.
QString selectedPrinterName();
void clearPrinterSelection();

// Where a job failed, in the order a spooled job goes through.
enum class PrintStage { None, Open, AddJob, Transfer, Schedule };

struct PrintResult {
    bool ok = false;
    PrintStage stage = PrintStage::None;   // the step that failed
    int code = 0;                          // the IPP status CUPS gave (0: none)
    QString detail;                        // CUPS's message, for logs
};

// One raw job with data on printer (empty: the selected printer). A
// printer that is missing, stopped or not accepting jobs fails at Open or
// AddJob without creating a job.
PrintResult printRaw(const QString &printer, const QByteArray &data, const QString &title);

// The IPP status code CUPS reports for a printer that is stopped or refuses
// jobs (server-error-not-accepting-jobs).
int notAcceptingJobsCode();

}  // namespace kaldo::platform

// kaldo label: renders a label layout of the plant database with the job
// values given and prints the printer text on standard output, so that a
// layout can be checked before it reaches the line. Nothing is sent to a
// printer and the layout's usage date is left as it is. With --png it draws
// each label into an image instead, as the printer would print it.
#include "cli.h"

#include "db/database.h"
#include "db/dialect.h"
#include "db/formats.h"
#include "db/query.h"
#include "labels/label_preview.h"
#include "labels/layout_etiqueta.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>

namespace kaldo::host {

namespace {

// The same table feeds parseArguments and helpText, so an option that runLabelCommand looks up
// must be listed here under exactly that name. The limits the texts promise (1|2|3, 8|12|24, --zpl
// together with --png) are not expressed in the table; runLabelCommand checks them, and both
// places have to change together.
Command labelCommand()
{
    return {QStringLiteral("label"),
            QStringLiteral("--db URL [--user NAME] --layout ID [--resolution 1|2|3] [--param NAME=VALUE]...\n"
                           "       [--png FILE [--dpmm 8|12|24] [--zpl]]"),
            QStringLiteral("Renders the label layout ID of KALDO_VEN.LAYOUT_EXP as the station would for\n"
                           "a label job with the values given, and prints the printer text on\n"
                           "standard output: for a template layout (NOVO_LAYOUT = 1) one ZPL label\n"
                           "per row of its query; for a register layout the lines of the label file,\n"
                           "or the one text sent straight to the printer when it has Unicode fields.\n"
                           "Lines end in a line feed here; printers get carriage return + line feed.\n"
                           "Nothing is printed and the layout's usage date is not touched.\n"
                           "With --png the labels are drawn into PNG images as the printer would print\n"
                           "them; what the preview does not draw is listed on standard error."),
            {dbOption(), userOption(),
             {QStringLiteral("layout"), QStringLiteral("ID"), QStringLiteral("The layout key (ID_LAYOUT_EXP).")},
             {QStringLiteral("resolution"), QStringLiteral("N"),
              QStringLiteral("Template layouts: 1 = 203 dpi, 2 = 300 dpi, 3 = 600 dpi. Default: this\n"
                             "workstation's RESOLUCAO_IMPRESSORA_ZEBRA, else 1.")},
             {QStringLiteral("param"), QStringLiteral("NAME=VALUE"),
              QStringLiteral("A job value, named as the layouts' standard parameter that carries it\n"
                             "(CODIGO_PRODUTO=1001, PESO_LIQUIDO=18,5, DATA_VALIDADE=15/03/2024,\n"
                             "NUMERO_CAIXA=00000042001, CODIGO_EMPRESA=1 ...). Production and print\n"
                             "dates default to now. Repeat for each value.")},
             {QStringLiteral("png"), QStringLiteral("FILE"),
              QStringLiteral("Draws the label into the PNG image FILE (more labels: FILE-2.png ...).\n"
                             "Template layouts are drawn from their ZPL; a register layout as its\n"
                             "text in a fixed-width font (or from its ZPL when it is a ZPL program).")},
             {QStringLiteral("dpmm"), QStringLiteral("N"),
              QStringLiteral("With --png: dots per millimetre, 8 (203 dpi), 12 (300 dpi) or 24 (600 dpi).\n"
                             "Default: the resolution's (--resolution 1 = 8, 2 = 12, 3 = 24); without\n"
                             "--resolution, --dpmm also chooses the layout's program for it.")},
             {QStringLiteral("zpl"), QString(),
              QStringLiteral("With --png: also print the printer text on standard output.")}},
            false,
            QStringLiteral("Examples:\n"
                           "  kaldo label --db sqlite:demo.db --layout 1 --param CODIGO_PRODUTO=1001 \\\n"
                           "      --param PESO_LIQUIDO=18,45 --param NUMERO_CAIXA=00000001001\n"
                           "  kaldo label --db sqlite:demo.db --layout 2 --resolution 2 --param CODIGO_PRODUTO=2001\n"
                           "  kaldo label --db sqlite:demo.db --layout 1 --param CODIGO_PRODUTO=1001 --png caixa.png --dpmm 12\n")};
}

// FILE for the first label, FILE-2.png, FILE-3.png ... for the next ones.
QString imageName(const QString &file, int index)
{
    // The first label keeps the name exactly as given, even when it has no extension.
    if (index == 0)
        return file;
    const QFileInfo info(file);
    // Cuts the extension and its dot but keeps the folder: for out/caixa.png and index 1, the last
    // 3 + 1 characters go and the result is out/caixa-2.png. A name without an extension stays
    // whole and gets .png, so caixa becomes caixa-2.png.
    const QString base = info.suffix().isEmpty() ? file : file.left(file.size() - info.suffix().size() - 1);
    return QStringLiteral("%1-%2.%3").arg(base).arg(index + 1).arg(info.suffix().isEmpty() ? QStringLiteral("png") : info.suffix());
}

void printText(const QString &text)
{
    // Written by byte count rather than as a C string, so a zero byte inside a label's text would
    // not cut it short.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

// Checks every option before it creates the application or opens the database, so a mistyped
// command fails without touching the plant. After that, --png draws through PreviewLayout and
// returns early; without it the layout row is read here and its kind decides which label function
// makes the text.
int runLabelCommand(const QStringList &argList)
{
    const Command command = labelCommand();
    const Arguments args = parseArguments(argList, command);
    if (args.help) {
        printOut(helpText(command));
        return 0;
    }
    double idLayout = 0;
    if (!db::tryStrToFloat(args.value(QStringLiteral("layout")), idLayout) || idLayout <= 0)
        throw UsageError(command.name, QStringLiteral("--layout needs the layout's key, a number above 0"));
    const QString resolution = args.value(QStringLiteral("resolution"));
    // The isSet test lets an omitted option through while an empty value given explicitly is still
    // refused.
    if (args.isSet(QStringLiteral("resolution")) && resolution != QLatin1String("1")
        && resolution != QLatin1String("2") && resolution != QLatin1String("3"))
        throw UsageError(command.name, QStringLiteral("--resolution is 1, 2 or 3"));
    const bool png = args.isSet(QStringLiteral("png"));
    const QString pngFile = args.value(QStringLiteral("png"));
    if (png && pngFile.trimmed().isEmpty())
        throw UsageError(command.name, QStringLiteral("--png needs the image file's name"));
    // 0 means the option was not given and is what PreviewLayout then receives; -1 below marks a
    // bad value and never gets past the check.
    int dpmm = 0;
    if (args.isSet(QStringLiteral("dpmm"))) {
        const QString d = args.value(QStringLiteral("dpmm"));
        dpmm = d == QLatin1String("8") ? 8 : d == QLatin1String("12") ? 12 : d == QLatin1String("24") ? 24 : -1;
        if (dpmm < 0)
            throw UsageError(command.name, QStringLiteral("--dpmm is 8, 12 or 24 (dots per millimetre), got '%1'").arg(d));
        if (!png)
            throw UsageError(command.name, QStringLiteral("--dpmm is for --png"));
    }
    if (args.isSet(QStringLiteral("zpl")) && !png)
        throw UsageError(command.name, QStringLiteral("--zpl is for --png (without --png the text is printed anyway)"));
    QString programa = resolution;
    // An explicit --resolution wins over --dpmm in choosing the program. With --dpmm 12 alone,
    // programa becomes 2; with --resolution 1 --dpmm 24, programa stays 1 and 24 is still passed
    // on for the drawing.
    if (programa.isEmpty() && dpmm > 0)
        programa = dpmm == 8 ? QStringLiteral("1") : dpmm == 12 ? QStringLiteral("2") : QStringLiteral("3");

    labels::TEtiqueta job;
    // Set ahead of the --param loop, so that a date given on the command line replaces the default
    // and not the other way round. One clock reading serves both dates, so they cannot differ.
    job.dataProducao = job.dataImpressa = db::Variant::fromDate(db::nowLocal());
    job.qtdEtiquetas = 1;
    for (const QString &given : args.values(QStringLiteral("param"))) {
        const qsizetype eq = given.indexOf(QLatin1Char('='));
        // indexOf gives -1 when there is no equals sign and 0 when the name is missing; both are
        // refused. The split is at the first sign, so a value may contain others:
        // CODIGO_PRODUTO=1001 has it at 14, giving the name from left(14) and 1001 from mid(15).
        // Spaces are trimmed from the name only, and an empty value is passed on.
        if (eq <= 0)
            throw UsageError(command.name, QStringLiteral("--param needs NAME=VALUE, got '%1'").arg(given));
        try {
            labels::AtribuiParametroPadrao(job, given.left(eq).trimmed(), given.mid(eq + 1));
        } catch (const kaldo::Exception &e) {
            // Turned into a UsageError so that a value the job cannot take is reported as a
            // command-line mistake, with the original message.
            throw UsageError(command.name, e.message());
        }
    }

    // Qt keeps using argc and argv for as long as the application object lives, hence static
    // storage.
    static int appArgc = 1;
    static char appName[] = "kaldo";
    static char *appArgv[] = {appName, nullptr};
    // Text is drawn with the fonts of the system: a GUI application, on the
    // offscreen platform unless one is chosen (no display needed).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(appArgc, appArgv);
    const db::ConnectionSpec spec = connectionSpec(args, command.name, /*create=*/false);
    auto session = db::openNativeSession(spec);
    db::TDatabase database(QStringLiteral("Data_Base"));
    // The database works on the session's handle, and the code below reaches it by databaseName().
    // The session is declared first, so it outlives the database object on every way out.
    database.attachHandle(session->handle);

    if (png) {
        const labels::TPreviewEtiqueta preview = labels::PreviewLayout(job, idLayout, programa, dpmm, database.databaseName());
        if (args.isSet(QStringLiteral("zpl")))
            for (const QString &text : preview.textos)
                printText(text);
        for (size_t i = 0; i < preview.etiquetas.size(); ++i) {
            const labels::zpl::Label &label = preview.etiquetas[i];
            // Reported before the save, so a label without an image still gets its warnings out.
            // The number counts from 1 and matches the file name: label 2 is FILE-2.png.
            for (const labels::zpl::Warning &w : label.warnings)
                printErr(QStringLiteral("kaldo label: label %1: %2").arg(i + 1).arg(w.text()));
            const QString name = imageName(pngFile, int(i));
            // The format is fixed, so the content is PNG whatever extension the name has. The
            // first failure ends the command; images already saved stay on disk.
            if (label.image.isNull() || !label.image.save(name, "PNG"))
                throw kaldo::Exception(QStringLiteral("could not write the image %1; check that its folder exists and "
                                                      "can be written").arg(name));
        }
        // A layout that yields no label is not an error: it is told on standard error and the
        // status is still 0.
        if (preview.etiquetas.empty())
            printErr(QStringLiteral("kaldo label: layout %1 printed no label").arg(db::floatToStr(idLayout)));
        std::fflush(stdout);
        database.detachHandle();
        return 0;
    }

    db::TQuery layout(database.databaseName());
    layout.setSQL(QStringLiteral("SELECT SQL, NVL(NOVO_LAYOUT, 0) NOVO_LAYOUT FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = :ID"));
    layout.paramByName(QStringLiteral("ID")).setAsFloat(idLayout);
    layout.open();
    if (layout.isEmpty())
        throw kaldo::Exception(QStringLiteral("no layout %1 in KALDO_VEN.LAYOUT_EXP").arg(db::floatToStr(idLayout)));
    const QString sql = layout.fieldByName(QStringLiteral("SQL")).asString();

    // Only the value 1 selects the template path; a null, turned into 0 by the query, counts as a
    // register layout.
    if (layout.fieldByName(QStringLiteral("NOVO_LAYOUT")).asInteger() == 1) {
        auto params = labels::ParametrosLayout(job, db::parameterNames(sql));
        // The plain resolution is enough here because --dpmm is refused without --png, so programa
        // could not differ from it. The callback takes the place of a printer: each text it
        // receives goes to standard output.
        labels::ImprimeEtiquetaZPL(*params, QString(), QString(), resolution, idLayout,
                                   [](const QString &text, const QString &) { printText(text); },
                                   database.databaseName(), /*registraUso=*/false);
    } else {
        const labels::TEtiquetaRegistro label = labels::MontaEtiquetaRegistro(job, idLayout, sql, database.databaseName());
        if (label.impressaoDll)
            printText(label.texto);
        else
            for (const QString &line : label.linhas)
                printText(line);
    }
    std::fflush(stdout);
    database.detachHandle();
    return 0;
}

}  // namespace kaldo::host

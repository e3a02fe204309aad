/*
 * Builds a preview in two stages: NOVO_LAYOUT sends the job down the template or the register
 * path, either of which leaves its output in textos, and one loop then draws those texts whichever
 * path made them.
 */
#include "labels/label_preview.h"

#include "db/dialect.h"
#include "db/formats.h"
#include "db/query.h"
#include "labels/layout_etiqueta.h"

namespace kaldo::labels {

TPreviewEtiqueta PreviewLayout(const TEtiqueta &job, double idLayout, const QString &resolucao, int pontosPorMm,
                               const QString &dataBaseName)
{
    db::TQuery layout(dataBaseName);
    layout.setSQL(QStringLiteral("SELECT SQL, NVL(NOVO_LAYOUT, 0) NOVO_LAYOUT FROM KALDO_VEN.LAYOUT_EXP WHERE ID_LAYOUT_EXP = :ID"));
    layout.paramByName(QStringLiteral("ID")).setAsFloat(idLayout);
    layout.open();
    if (layout.isEmpty())
        throw kaldo::Exception(QStringLiteral("no label layout %1 in KALDO_VEN.LAYOUT_EXP; check the layout key")
                                   .arg(db::floatToStr(idLayout)));
    const QString sql = job.sqlFixaImpressao.trimmed().isEmpty() ? layout.fieldByName(QStringLiteral("SQL")).asString()
                                                                 : job.sqlFixaImpressao;

    TPreviewEtiqueta out;
    out.modelo = layout.fieldByName(QStringLiteral("NOVO_LAYOUT")).asInteger() == 1;
    out.resolucao = resolucao.isEmpty() ? ResolucaoImpressoraTerminal(dataBaseName) : resolucao;
    out.pontosPorMm = pontosPorMm > 0 ? pontosPorMm : zpl::dotsPerMmForResolution(out.resolucao.toInt());
    // Keeps a drawing scale when the lookup yields 0. A template layout still fails in
    // ImprimeEtiquetaZPL if its resolution is not 1, 2 or 3.
    if (out.pontosPorMm == 0)
        out.pontosPorMm = 8;
    if (out.modelo) {
        // The SQL serves here only to pick which standard parameters are computed; a query
        // parameter absent from this list makes ImprimeEtiquetaZPL throw.
        auto params = ParametrosLayout(job, db::parameterNames(sql));
        // The callback takes the printer's place and runs once per data row, so three rows add
        // three texts.
        ImprimeEtiquetaZPL(*params, QString(), job.sqlFixaImpressao, out.resolucao, idLayout,
                           [&](const QString &text, const QString &) { out.textos << text; }, dataBaseName,
                           /*registraUso=*/false);
    } else {
        const TEtiquetaRegistro label = MontaEtiquetaRegistro(job, idLayout, sql, dataBaseName);
        if (label.impressaoDll)
            out.textos << label.texto;
        else {
            // Joined with newlines into a single text, which the drawing loop splits back into the
            // same lines.
            out.linhas = label.linhas;
            out.textos << label.linhas.join(QLatin1Char('\n'));
        }
    }
    for (const QString &text : out.textos) {
        if (text.contains(QLatin1String("^XA"), Qt::CaseInsensitive)) {
            // One text may hold several labels, so etiquetas can outnumber textos.
            for (zpl::Label &l : zpl::render(text, out.pontosPorMm))
                out.etiquetas.push_back(std::move(l));
        } else {
            zpl::Label l;
            l.dotsPerMm = out.pontosPorMm;
            l.image = zpl::renderText(text.split(QLatin1Char('\n')), out.pontosPorMm);
            out.etiquetas.push_back(std::move(l));
        }
    }
    return out;
}

}  // namespace kaldo::labels

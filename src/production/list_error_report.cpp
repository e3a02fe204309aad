#include "production/list_error_report.h"

#include "db/formats.h"
#include "dialogs/f_preview.h"
#include "labels/barcode.h"
#include "session/db_utils.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>
#include <algorithm>

namespace kaldo::production {

const QString TRelatorioListaErros::kTitulo = QStringLiteral("Tabela de Erros do PLC / ERP");
const QString TRelatorioListaErros::kSistema =
    QStringLiteral("KALDO - Sistema de Gestão Industrial - Produção Automatizada");

namespace {

// Letter paper, 6.35 mm (a quarter inch) on every side.
constexpr double kMargem = 6.35;
constexpr double kAlturaCabecalho = 30;
constexpr double kAlturaRodape = 8;
constexpr double kAlturaMinimaLinha = 12;
// Detail table: code | description | sample strings.
constexpr double kLarguraCodigo = 30;
constexpr double kLarguraAmostras = 90;
constexpr double kRespiro = 1.2;
// The reading's Data Matrix, left in the sample column: 10 mm square, so a
// 29-character reading has modules of half a millimetre, which the line's
// readers take from the printed page.
constexpr double kLadoDataMatrix = 10;

// The reading (the row's bold second line) as a Data Matrix in the square
// (x, y, lado) mm of the band; nothing for a row without one or a reading
// the symbol cannot hold.
void desenhaDataMatrix(report::TReportCanvas &c, double x, double y, double lado, const QString &leitura)
{
    if (leitura.isEmpty())
        return;
    const labels::barcode::Symbol simbolo = labels::barcode::encode(labels::barcode::Symbology::DataMatrix, leitura.toUtf8());
    if (!simbolo.ok())
        return;
    QPainter &p = c.painter();
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.setRenderHint(QPainter::Antialiasing, false);
    labels::barcode::paint(p, simbolo, c.toDevice(x, y, lado, lado));
    p.restore();
}

}  // namespace

TRelatorioListaErros::TRelatorioListaErros(TCarregaLogo carregaLogo)
    : carregaLogo_(carregaLogo ? std::move(carregaLogo) : TCarregaLogo(session::LogotipoEmpresa))
{
    montaRelatorio();
}

void TRelatorioListaErros::AbreListaErros()
{
    linhas = Q_ListError();
}

void TRelatorioListaErros::ppRListErrorBeforePrint()
{
    if (imagemVisivel && !logoCarregado) {
        logoCarregado = true;
        try {
            std::unique_ptr<QImage> imagem = carregaLogo_();
            logo = imagem ? *imagem : QImage();
        } catch (...) {
            logo = QImage();
        }
    }
    // The footer shows the page count: count the pages once on a scratch
    // device before the real drawing.
    if (!contandoPaginas_) {
        contandoPaginas_ = true;
        try {
            QBuffer descarte;
            descarte.open(QIODevice::WriteOnly);
            QPdfWriter contador(&descarte);
            contador.setResolution(300);
            totalPaginas_ = ppRListError.print(contador);
        } catch (...) {
            totalPaginas_ = 0;
        }
        contandoPaginas_ = false;
    }
}

void TRelatorioListaErros::montaRelatorio()
{
    report::TReport &r = ppRListError;
    r.documentName = QStringLiteral("ppRListError");
    r.pageSize = QPageSize(QPageSize::Letter);
    r.orientation = QPageLayout::Portrait;
    r.margins = QMarginsF(kMargem, kMargem, kMargem, kMargem);
    r.beforePrint = [this] { ppRListErrorBeforePrint(); };

    r.headerHeight = kAlturaCabecalho;
    r.drawHeader = [this](report::TReportCanvas &c, const report::TPageInfo &page) {
        if (imagemVisivel && !logo.isNull())
            c.image(0, 0, 45, 18, logo);   // stretched to its frame
        c.text(50, 2, page.width - 50, 12, kTitulo, report::reportFont(18, true), Qt::AlignRight | Qt::AlignVCenter);
        c.line(0, 20, page.width, 20, 0.4);
        c.text(kLarguraCodigo + kRespiro, 21, page.width - kLarguraCodigo - kLarguraAmostras, 7,
               QStringLiteral("Descrição do Erro"), report::reportFont(8, true));
        c.text(page.width - kLarguraAmostras, 21, kLarguraAmostras, 7, QStringLiteral("Código DataMatrix"),
               report::reportFont(8, true), Qt::AlignHCenter | Qt::AlignVCenter);
        c.line(0, 28.5, page.width, 28.5, 0.4);
    };

    r.recordCount = [this] { return int(linhas.size()); };
    r.detailHeight = [this](report::TReportCanvas &c, int record, const report::TPageInfo &page) {
        const double largura = page.width - kLarguraCodigo - kLarguraAmostras - 2 * kRespiro;
        const double texto = c.textHeight(largura, linhas[size_t(record)].DESCRICAO, report::reportFont(9));
        return std::max(kAlturaMinimaLinha, texto + 2 * kRespiro);
    };
    r.drawDetail = [this](report::TReportCanvas &c, int record, const report::TPageInfo &page) {
        const TLinhaListaErro &linha = linhas[size_t(record)];
        const double altura = c.textHeight(page.width - kLarguraCodigo - kLarguraAmostras - 2 * kRespiro,
                                           linha.DESCRICAO, report::reportFont(9));
        const double h = std::max(kAlturaMinimaLinha, altura + 2 * kRespiro);
        const double xDescricao = kLarguraCodigo;
        const double xAmostras = page.width - kLarguraAmostras;
        // The table's cells.
        c.line(0, h, page.width, h, 0.1);
        c.line(xDescricao, 0, xDescricao, h, 0.1);
        c.line(xAmostras, 0, xAmostras, h, 0.1);
        c.text(0, 0, kLarguraCodigo, h, linha.CODIGO, report::reportFont(10), Qt::AlignCenter);
        c.text(xDescricao + kRespiro, kRespiro, xAmostras - xDescricao - 2 * kRespiro, h - 2 * kRespiro,
               linha.DESCRICAO, report::reportFont(9), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
        // The reading as a Data Matrix, then its two texts beside it.
        const double lado = std::min(kLadoDataMatrix, h - 2 * kRespiro);
        desenhaDataMatrix(c, xAmostras + kRespiro, (h - lado) / 2, lado, linha.LABEL2);
        const double xTextos = xAmostras + kLadoDataMatrix + 2 * kRespiro;
        const double larguraTextos = kLarguraAmostras - kLadoDataMatrix - 3 * kRespiro;
        c.text(xTextos, 0, larguraTextos, h / 2, linha.LABEL1, report::reportFont(7), Qt::AlignHCenter | Qt::AlignBottom);
        c.text(xTextos, h / 2, larguraTextos, h / 2, linha.LABEL2, report::reportFont(7, true),
               Qt::AlignHCenter | Qt::AlignTop);
    };

    r.footerHeight = kAlturaRodape;
    r.drawFooter = [this](report::TReportCanvas &c, const report::TPageInfo &page) {
        const QFont f = report::reportFont(8);
        c.line(0, 1, page.width, 1, 0.3);
        c.text(0, 2, 120, 5, kSistema, f);
        c.text(120, 2, 45, 5, db::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), db::nowLocal()), f,
               Qt::AlignHCenter | Qt::AlignVCenter);
        const QString pagina = totalPaginas_ > 0 ? QStringLiteral("Página %1 de %2").arg(page.pageNo).arg(totalPaginas_)
                                                 : QStringLiteral("Página %1").arg(page.pageNo);
        c.text(165, 2, page.width - 165, 5, pagina, f, Qt::AlignRight | Qt::AlignVCenter);
    };
}

void TRelatorioListaErros::Mostrar(QWidget *dono, const std::function<void(dialogs::TF_Preview &)> &aoMostrar)
{
    AbreListaErros();
    auto preview = std::make_unique<dialogs::TF_Preview>(dono);
    if (aoMostrar) {
        dialogs::TF_Preview *p = preview.get();
        QTimer::singleShot(0, p, [p, aoMostrar] { aoMostrar(*p); });
    }
    preview->Execute(&ppRListError);   // released on every exit by the unique_ptr
}

}  // namespace kaldo::production

#include "production/impressao_erro.h"

#include "db/query.h"
#include "labels/gera_etiqueta_testeira.h"
#include "platform/exception.h"
#include "platform/log.h"
#include "session/db_utils.h"

namespace kaldo::production {

double IdiomaEtiquetaErro(double idioma)
{
    return idioma != 0 ? idioma : 14;
}

labels::TEtiqueta EtiquetaErro(const TOrigemEtiquetaErro &origem, int32_t qtd, const QString &NumeroCaixa,
                               double idioma)
{
    if (origem.Q_LinhaProducao == nullptr)
        throw kaldo::Exception(QStringLiteral("a consulta da linha (Q_LinhaProducao) não foi informada"));
    labels::TEtiqueta etq{};
    etq.imprimeTesteira = true;
    etq.usaSpoolImpressora = true;   // through the print queue
    etq.geraLoteEntrada = false;
    etq.validaTesteira = false;
    etq.validaPcPrdRastreabilidade = false;
    etq.atualizaPrateleira = false;
    etq.validaPeso = false;
    etq.atualizaLoteAbate = 0;
    etq.idLayoutImpressaoSecundaria = 0;
    etq.sqlFixaImpressao.clear();
    etq.portaImpressora = origem.portaImpressora.trimmed();
    etq.idLayoutImpressao = origem.Q_LinhaProducao->fieldByName(QStringLiteral("ID_LAYOUT_PRE_ETQ_ERRO")).asFloat();
    etq.codigoEmpresa = origem.empresaAtual ? origem.empresaAtual() : session::EmpresaAtual();
    etq.idIdioma = db::Variant::fromDouble(IdiomaEtiquetaErro(idioma));
    etq.qtdEtiquetas = qtd;
    etq.numeroCaixa = NumeroCaixa;
    etq.dataBaseName = QStringLiteral("data_base");
    etq.nomeTerminal = origem.nomeTerminal;
    return etq;
}

bool ImprimeEtiquetaErro(const TOrigemEtiquetaErro &origem, int32_t qtd, const QString &NumeroCaixa,
                         double idioma, QString *motivo)
{
    auto falhou = [&](const QString &razao) {
        platform::logError(QStringLiteral("etiqueta de erro da caixa ") + NumeroCaixa, razao);
        if (motivo)
            *motivo = razao;
        return false;
    };
    try {
        const labels::TEtiqueta etq = EtiquetaErro(origem, qtd, NumeroCaixa, idioma);
        std::shared_ptr<labels::TGeraEtiquetaTesteira> worker =
            origem.criarEtq ? origem.criarEtq(etq) : labels::TGeraEtiquetaTesteira::CriarEtq(etq, false);
        if (!worker)
            return falhou(QStringLiteral("o trabalho de etiqueta não foi criado"));
        labels::AguardaProcessoTerminado(worker);   // polls every 10 ms
        if (const QString falha = worker->falha(); !falha.isEmpty())
            return falhou(falha);
        return true;
    } catch (const std::exception &e) {
        return falhou(QString::fromUtf8(e.what()));
    } catch (...) {
        return falhou(QStringLiteral("exceção desconhecida"));
    }
}

}  // namespace kaldo::production

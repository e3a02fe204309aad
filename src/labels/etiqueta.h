// TEtiqueta: one label job, filled by its caller and copied into the label
// worker (TGeraEtiquetaTesteira). A plain value record: what the worker
// writes into its copy never reaches the caller's record.
//
// Borrowed objects (window controls, queries) belong to the caller and must
// outlive the job; any of them may be null, and the worker then skips the
// step that uses it. Nullable numbers, dates and texts are db::Variant
// values (Null or a value) and reach SQL parameters unchanged, Null
// included. Fields marked "switched off here" drive worker steps that no
// job created by this module switches on; they are carried so the record
// stays the one the plant's other label programs fill.
#pragma once

#include "db/variant.h"

#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <memory>

class QProgressBar;
class QStatusBar;
class QWidget;
class QTimer;

namespace kaldo::db {
class TQuery;
}

namespace kaldo::labels {

using db::TDateTime;
using db::Variant;
using Extended = long double;

// One slaughter lot that contributed pieces to the box.
class TLoteAbate {
public:
    Variant idLoteAbate = Variant::null();
    Variant quantidadePeca = Variant::null();
};

// Items of listaLoteAbate: a text and its TLoteAbate. Shared, so that every
// copy of a job sees the same lots and the last copy frees them.
using TListaLoteAbate = QList<QPair<QString, std::shared_ptr<TLoteAbate>>>;

struct TEtiqueta {
    QProgressBar *BarraProgressao = nullptr;
    QStatusBar *BarraStatus = nullptr;
    db::TQuery *Q_Rastreabilidade = nullptr;
    db::TQuery *Q_Resumo = nullptr;
    db::TQuery *Q_BuscaPallet = nullptr;
    db::TQuery *Q_SaldoProducao = nullptr;
    int32_t iteracaoEtiquetas = 0;
    bool geraLoteEntrada = false;               // switched off here
    bool geraProducaoAutomatica = false;        // switched off here
    bool validaTesteira = false;                // switched off here
    bool seta2ViaImpressa = false;              // switched off here
    Variant idMotivoSegundaVia = Variant::null();
    bool validaPcPrdRastreabilidade = false;
    bool atualizaPrateleira = false;            // switched off here
    bool usaSpoolImpressora = false;
    bool imprimeTesteira = false;
    bool utilizaRendimento = false;             // switched off here
    bool OrdemProducaoGenerica = false;         // switched off here
    bool retornoValidacaoTesteira = false;
    int32_t qtdEtiquetas = 0;
    bool validaQtdMinima = false;
    int32_t qtdPcMinima = 0;
    bool validaQtdMaxima = false;
    int32_t qtdPcMaxima = 0;
    bool validaPesoMinimoMaximo = false;
    Extended pesoMinimo = 0;
    Extended pesoMaximo = 0;
    bool ImprimePallet = false;
    double PreEtiquetaID = 0;
    double PreEtiquetaQtdePecas = 0;
    QString PreEtiquetasLeitura;
    Variant idLoteEntradaGerado = Variant::null();   // switched off here
    QString origemProcessoLinha;                     // switched off here
    QString operacaoProcessoTela;                    // switched off here
    double sequencialProduto = 0;
    QString codigoProduto;
    QString unidadeMedidaProduto;
    QString tipoPrateleira;
    QString portaImpressora;
    int32_t qtdPC = 0;
    bool validaTara = false;
    Extended tara = 0;
    Extended taraEmbalagem = 0;
    Extended taraCaixa = 0;
    bool validaPeso = false;
    Extended pesoLiquido = 0;
    Extended pesoBruto = 0;
    // Dates of the label: Null when the box has none (no shelf life known,
    // say); a layout's query gets Null then, never a date of 1899.
    Variant dataProducao = Variant::null();
    Variant dataImpressa = Variant::null();
    bool validarDataValidade = false;           // switched off here
    Variant dataValidade = Variant::null();
    Variant dataAbate = Variant::null();
    Variant dataCongelamento = Variant::null();
    Variant sexo = Variant::null();
    int32_t producao = 0;
    int32_t reimpressao = 0;
    int32_t reprocessamento = 0;
    int32_t reclassificacao = 0;
    double tipoMovimento = 0;
    QString especieMovimento;
    QString numeroCaixa;                        // "ISENTO" (any case): never generated
    QString codigoSif;
    double numeroLote = 0;
    double idParametroLote = 0;
    Variant idLocalProducao = Variant::null();
    Variant tipoEmbalagem = Variant::null();
    Variant idOrdemVenda = Variant::null();
    Variant idTabelaPcp = Variant::null();
    Variant idItemTabelaPcp = Variant::null();
    Variant idLoteAnteriorRep = Variant::null();
    QString cracha;
    Variant idCarcacaPesagem = Variant::null();
    Variant idLoteEntrada = Variant::null();
    int32_t banda = 0;
    Extended idLinhaProducao = 0;
    Variant codigoEmpresa = Variant::null();
    bool validaIdiomaProduto = false;           // switched off here
    Variant idIdioma = Variant::null();
    double idLayoutImpressao = 0;
    double idLayoutImpressaoSecundaria = 0;     // below 1: none
    bool imprimeCodigoFabricaCodBar = false;    // switched off here
    QString codigoFabricaCodBar;
    QString sqlFixaImpressao;
    Variant codigoCliente = Variant::null();
    Variant codigoProdutoSimilar = Variant::null();
    Variant sequencialProdutoSimilar = Variant::null();
    Variant idPallet = Variant::null();
    Variant idGancheira = Variant::null();
    int16_t atualizaLoteAbate = 0;              // switched off here
    QString nomeTerminal;
    TListaLoteAbate listaLoteAbate;             // switched off here
    double pesoPadraoReal = 0;
    bool utilizaProcessoProducao = false;
    double idProcesso = 0;
    QString agruparProcesso;
    QWidget *pnlConfirmaPesagem = nullptr;
    QTimer *TimerConfirmaPesagem = nullptr;
    double qtdeVara = 0;
    double idRecipienteIndustrial = 0;
    double taraTotalVara = 0;
    double pesoRecipiente = 0;
    db::TQuery *Q_EtiquetaInterna = nullptr;    // switched off here
    QString rastreabilidade;
    db::TQuery *Q_ParametrosAdicionais = nullptr;   // switched off here
    bool etiquetaInterna = false;               // switched off here
    bool atualizarQuantidadeEtiquetasInternasImpressas = false;
    QString dataBaseName;                       // blank: "data_base"
    bool setaImpressaoClassificacaoFinalRastreabilidade = false;   // switched off here
    QString codigoBarrasEtiquetaInterna;        // switched off here
    Variant idRecepcaoOrigem = Variant::null();
    Variant idRastreioOrigem = Variant::null();
    bool etiquetaRetornoMateriaPrima = false;   // switched off here
    double pesoRetornoMateriaPrima = 0;
    double qtdeEtiquetaRetorno = 0;
};

}  // namespace kaldo::labels

// The checks and calculations of one box that need no database: each takes
// what the box gives and the context the cycle looked up (the product's
// limits, the packaging's tare, the company's day) and returns the box's
// values or a typed rejection. The reader thread's steps (tara_limites_
// datas.cpp) fill the context from their queries and record the result;
// the rules themselves run and are tested alone.
#pragma once

#include "db/variant.h"
#include "production/error_codes.h"

#include <QString>
#include <functional>
#include <optional>

namespace kaldo::production {

// --- The pre-label -----------------------------------------------------------

// A pre-label and its line as the plant holds them.
struct TPreEtiquetaLinha {
    double id = 0;
    int32_t linha = 0;
    double empresa = 0;              // the line's company
    bool amostraPendente = false;    // marked as a sample and not collected yet
};

// What the pre-label checks ask the plant: the reader thread answers with
// its queries, a test with a table of its own.
class TConsultaPreEtiqueta {
public:
    virtual ~TConsultaPreEtiqueta() = default;
    // A registered box already carries this pre-label.
    virtual bool preEtiquetaUtilizada(double id) = 0;
    // The pre-label of this key and its line; nothing when there is none.
    virtual std::optional<TPreEtiquetaLinha> preEtiqueta(double id) = 0;
    // Opens the line for the cycle: false when it is not an active
    // automated line of the user.
    virtual bool abreLinha(int32_t linha) = 0;
};

// ERROR_0005: the pre-label already became a registered box.
std::optional<TRejeicao> VerificaCaixaUtilizada(double preEtiqueta, TConsultaPreEtiqueta &planta);

struct TValidacaoPreEtiqueta {
    // Nothing: no pre-label has the key (ERROR_0004); the cycle ends there.
    std::optional<TPreEtiquetaLinha> preEtiqueta;
    bool linhaAberta = false;
    // ERROR_0004, ERROR_0014 (the line), ERROR_0018 (a sample not yet
    // collected, which outranks the line's).
    std::optional<TRejeicao> rejeicao;
};
// The pre-label `id`, its line and its sample. `lida`: what the device
// read of this cycle found, its line already open (the station's reader,
// Aplipack): taken as it is when it is this pre-label, not asked again.
TValidacaoPreEtiqueta ValidaPreEtiqueta(double id, const std::optional<TPreEtiquetaLinha> &lida,
                                        TConsultaPreEtiqueta &planta);

// --- The order ------------------------------------------------------------------

// The production order and order item the plant's programming gives a
// product today.
struct TOrdemEscolhida {
    db::Variant ordem;   // ID_TABELA_PCP
    db::Variant item;    // ID_ITEM_TABELA_PCP
};

// An order item as it stands when the box is resolved.
struct TSituacaoItem {
    bool concluido = false;   // SITUACAO "C": its quantity was produced
    double idProcesso = 0;    // ID_PROCESSO
};

// What the order resolution asks the plant: the reader thread answers with
// its queries (staging the day's orders in clausula_in), a test with a
// table of its own.
class TConsultaOrdem {
public:
    virtual ~TConsultaOrdem() = default;
    // The company's default order or the line's orders by priority, for
    // the product; nothing when no order is programmed for it.
    virtual std::optional<TOrdemEscolhida> ordemDoProduto(const QString &codigo) = 0;
    // Opens the product's details under the order and its item for the
    // box's origin: the item of the details, nothing when the product is
    // not made under that origin.
    virtual std::optional<double> abreDetalhes(const TOrdemEscolhida &ordem, const QString &codigo) = 0;
    // The item's situation now (another station may have concluded it
    // since the order was chosen).
    virtual TSituacaoItem situacaoItem(double item) = 0;
};

struct TResolucaoOrdem {
    std::optional<TOrdemEscolhida> ordem;
    bool detalhes = false;    // the product's details are open
    double idProcesso = 0;    // the item's process, when it is not concluded
    // ERROR_0006: no order, or the product not made under the box's origin
    // (its limits, dates and tare unknown); ERROR_0016: the item concluded.
    std::optional<TRejeicao> rejeicao;
};
// The order, item and details of the product `codigo`.
TResolucaoOrdem ResolveOrdem(const QString &codigo, TConsultaOrdem &planta);

// --- Pieces -------------------------------------------------------------------

struct TLimitesPecas {
    double minima = 0;   // peca_minima
    double maxima = 0;   // peca_maxima
};
// ERROR_0011 below the minimum, ERROR_0012 above the maximum.
std::optional<TRejeicao> VerificaLimitesPecas(double pecas, const TLimitesPecas &limites);

// Piece control of the raw material, as the order's destination sets it.
struct TControlePecas {
    bool utiliza = false;   // the destination controls pieces and the line does not switch it off
    // Whether the destination controls pieces could not be read: why. The
    // box is refused rather than passed unchecked.
    QString falhaLeitura;
};
// ERROR_0017: the box holds more pieces than the raw material its order
// received can still give (`restante`, asked only when the control
// applies), or the control could not be read.
std::optional<TRejeicao> VerificaControlePecas(double pecas, const TControlePecas &controle,
                                               const std::function<double()> &restante);

// --- Weight -------------------------------------------------------------------

struct TRegraPeso {
    double tara = 0;   // p_tara: everything the scale weighed that is not product
    // Sold at its standard weight (PERMITE_PESO_PADRAO 1, TIPO_PESO_PADRAO
    // "V"): a box within the band around it is registered at it.
    bool pesoPadraoVariavel = false;
    double pesoPadrao = 0;                        // PESO_LIQUIDO
    double variacaoMinima = 0, variacaoMaxima = 0;   // the band below and above
    // Otherwise the net weight's limits (LimitePeso).
    double pesoMinimo = 0, pesoMaximo = 0;
};
struct TPesagemCaixa {
    double liquido = 0;      // the net weight, to the gram
    double registrado = 0;   // the weight registered and printed
    // The standard weight's band, to the gram (standard weight only).
    double padraoMinimo = 0, padraoMaximo = 0;
    std::optional<TRejeicao> rejeicao;   // ERROR_0015 outside the band; ERROR_0008, ERROR_0009 outside the limits
};
TPesagemCaixa AvaliaPeso(double pesoBruto, const TRegraPeso &regra);

// --- Tare ---------------------------------------------------------------------

// What the packaging function (Q_Tara) and the product say of a box's tare.
struct TDadosTara {
    double utilizaEmbalagemPlastica = 0;   // 1: the box holds a plastic bag
    double pesoEmbalagem = 0;              // PESO_EMBALAGEM: the outer box
    double taraEmbalagem = 0;              // TARA_EMBALAGEM
    double pesoEmbalagemPlastica = 0;      // PESO_EMBALAGEM_PLASTICA
    double taraProgramada = 0;             // TARA_EMBALAGEM_PRG: the order's own, when > 0
    double taraTotal = 0;                  // TARA_TOTAL
    // Hanging products (classification CCO): the trolley, and the hanger
    // when the product uses one; the product's own tare when > 0, else the
    // company's.
    bool carcaca = false;
    double carretilhaProduto = 0, carretilhaEmpresa = 0;
    bool utilizaGancheira = false;
    double gancheiraProduto = 0, gancheiraEmpresa = 0;
};
struct TTaraCaixa {
    double tara = 0;                     // p_tara
    double carretilha = 0;               // p_pesoCarretilha
    double gancheira = 0;                // p_pesoGancheira
    double embalagemExterna = 0;         // peso_embalagem_externa
    double taraEmbalagem = 0;            // tara_embalagem
    double embalagemAgregado = 0;        // peso_embalagem_agregado: the plastic bag
    double taraAgregada = 0;             // taraAgregada: the box printed in the gross weight
    double utilizaEmbalagemPlastica = 0;
};
TTaraCaixa CalculaTara(const TDadosTara &dados);

// --- Dates --------------------------------------------------------------------

struct TDadosDatas {
    db::TDateTime servidor = 0;              // the server's clock now
    QString horaInicioDia, horaTransacao;    // the company's day (DiaProducao)
    // The order item's own dates (Null: none).
    db::Variant producaoItem = db::Variant::null();
    db::Variant abateItem = db::Variant::null();
    db::Variant etiquetaItem = db::Variant::null();
};
struct TDatasCaixa {
    db::Variant producao;   // data_producao
    db::Variant abate;      // data_abate
    db::Variant impressa;   // data_impressa
    db::TDateTime p_data = 0;
};
TDatasCaixa CalculaDatas(const TDadosDatas &dados);

struct TDadosValidade {
    db::TDateTime producao = 0;   // p_data
    // Counted from the production date: a reprocessing line, or a box of
    // origin "T".
    bool contaDaProducao = false;
    db::Variant diasItem = db::Variant::null();            // DIAS_VALIDADE of the order item
    db::Variant validadeCalculada = db::Variant::null();   // DATA_VALIDADE the database worked out
    // The product's own shelf life (KALDO_VEN.PRODUTO), asked only when
    // nothing above gives the date.
    std::function<db::Variant()> diasProduto;
};
// The validity date (Null when no shelf life is known).
db::Variant DataValidade(const TDadosValidade &dados);

}  // namespace kaldo::production

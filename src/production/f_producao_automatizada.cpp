#include "production/f_producao_automatizada.h"

#include "db/formats.h"
#include "production/error_codes.h"
#include "production/impressao_erro.h"
#include "production/thread_leitura.h"
#include "session/db_utils.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace kaldo::production {

TF_ProducaoAutomatizada *F_ProducaoAutomatizada = nullptr;
std::shared_ptr<TThreadLeitura> ThreadLeitura;

namespace {

const QString kCaptionAsuan = QStringLiteral("Produção Automática - Asuan");
const QString kCaptionSerial = QStringLiteral("Produção Automática - Conexão Balança/Leitor Serial");
const QString kIniciar = QStringLiteral("Iniciar");
const QString kParar = QStringLiteral("Parar");
const QString kParado = QStringLiteral("Parado");
const QString kFormatoPeso = QStringLiteral(",0.000");

std::mutex g_relogioMutex;
std::function<QDateTime()> g_relogio;

QDateTime agora()
{
    std::lock_guard lock(g_relogioMutex);
    return g_relogio ? g_relogio() : QDateTime::currentDateTime();
}

QFont tahoma(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

void pintar(QWidget *w, const QColor &cor)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, cor);
    p.setColor(QPalette::Button, cor);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

QFrame *caixaCor(const QColor &cor, const QString &nome, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(nome);
    f->setFixedSize(12, 12);
    f->setFrameShape(QFrame::Box);
    pintar(f, cor);
    return f;
}

// ---------------------------------------------------------------------------
// Statements of the window.

// The lines the operator may run: a pseudo-line 0 "TODAS" (every line) and
// the user's active automated lines of the permitted companies.
const char *const kSqlEmpresa = R"(SELECT 0 ID_LINHA_PRODUCAO, 1 CODIGO_EMPRESA, 'TODAS' DESCRICAO,
       NULL CODIGO_ALMOXARIFADO_PRODUCAO, NULL FORNECEDOR_ESTEIRA_AUTOMAT, 1 UTILIZA_ESTEIRA_AUTOMATIZADA,
       NULL ID_LAYOUT_PRE_ETQ_PRODUTO, NULL LAYOUT_PRE_ETQ_QUANTIDADE, NULL TIPO_PROCESSO, NULL CODIGO_FABRICA,
       NULL DESATIVAR_CONTROLE_PC_PRODUZ, NULL PERMITE_SELECIONAR_OP, NULL LOTE_ABATE_ETIQUETA_OP_DESTINO,
       NULL INFORMAR_QTDE_PECAS, NULL POSSUI_ETAPAS_PRODUCAO, NULL LOCALIZA_OP_SAID_PROD_CODBARRA,
       NULL IDENTIFICA_PRODUTO_PRODUZIR, NULL PERMITE_ALT_DT_IMPRES_SD_PRD, NULL ID_LAYOUT_ETQ_ENTRADA_DESOSSA,
       NULL ID_LAYOUT_PRE_ETQ_ERRO, 1 IMPRIME_ETIQUETA_ERRO, 7000 TIMEOUT_PESAGEM,
       NULL HOST_AUTOMATIZACAO, NULL PORT_AUTOMATIZACAO
  FROM DUAL
UNION
SELECT L.ID_LINHA_PRODUCAO, L.CODIGO_EMPRESA, L.DESCRICAO,
       L.CODIGO_ALMOXARIFADO_PRODUCAO, L.FORNECEDOR_ESTEIRA_AUTOMAT, L.UTILIZA_ESTEIRA_AUTOMATIZADA,
       L.ID_LAYOUT_PRE_ETQ_PRODUTO, L.ID_LAYOUT_PRE_ETQ_QUANTIDADE LAYOUT_PRE_ETQ_QUANTIDADE, L.TIPO_PROCESSO, L.CODIGO_FABRICA,
       L.DESATIVAR_CONTROLE_PC_PRODUZ, L.PERMITE_SELECIONAR_OP, L.LOTE_ABATE_ETIQUETA_OP_DESTINO,
       L.INFORMAR_QTDE_PECAS, L.POSSUI_ETAPAS_PRODUCAO, L.LOCALIZA_OP_SAID_PROD_CODBARRA,
       L.IDENTIFICA_PRODUTO_PRODUZIR, L.PERMITE_ALT_DT_IMPRES_SD_PRD, L.ID_LAYOUT_ETQ_ENTRADA_DESOSSA,
       L.ID_LAYOUT_PRE_ETQ_ERRO, L.IMPRIME_ETIQUETA_ERRO, L.TIMEOUT_PESAGEM,
       L.HOST_AUTOMATIZACAO, L.PORT_AUTOMATIZACAO
  FROM KALDO_PCP.LINHA_PRODUCAO L, KALDO_FIS.EMPRESA E, KALDO_PCP.USUARIO_LINHA_PRODUCAO U
 WHERE L.CODIGO_EMPRESA = E.CODIGO_EMPRESA
   AND L.CODIGO_EMPRESA IN (SELECT P.CODIGO_EMPRESA FROM KALDO.EMPRESAS_PERMITIDAS P)
   AND L.ATIVA = 1
   AND L.UTILIZA_ESTEIRA_AUTOMATIZADA = 1
   AND U.ID_LINHA_PRODUCAO = L.ID_LINHA_PRODUCAO
   AND U.USUARIO = TRIM(USER)
 ORDER BY 3)";

const char *const kSqlValidaTodasLinhasAplipack = R"(SELECT L.ID_LINHA_PRODUCAO, L.CODIGO_EMPRESA, L.DESCRICAO, L.TIMEOUT_PESAGEM,
       L.HOST_AUTOMATIZACAO, L.PORT_AUTOMATIZACAO
  FROM KALDO_PCP.LINHA_PRODUCAO L, KALDO_FIS.EMPRESA E, KALDO_PCP.USUARIO_LINHA_PRODUCAO U
 WHERE L.CODIGO_EMPRESA = E.CODIGO_EMPRESA
   AND L.CODIGO_EMPRESA IN (SELECT P.CODIGO_EMPRESA FROM KALDO.EMPRESAS_PERMITIDAS P)
   AND L.ATIVA = 1
   AND L.UTILIZA_ESTEIRA_AUTOMATIZADA = 1
   AND L.FORNECEDOR_ESTEIRA_AUTOMAT = 'Aplipack'
   AND U.ID_LINHA_PRODUCAO = L.ID_LINHA_PRODUCAO
   AND U.USUARIO = TRIM(USER)
 ORDER BY L.DESCRICAO)";

// The company's production parameters.
const char *const kSqlParametros = R"(SELECT T.PRODUCAO, T.REPROCESSAMENTO, T.RECLASSIFICACAO, T.MIUDOS, T.DESOSSA,
       TO_CHAR(T.HORA_INICIO_DIA, 'HH24:MI') HORA_INICIO_DIA, TO_CHAR(SYSDATE, 'HH24:MI') HORA_TRANSACAO,
       T.ATUALIZA_TARA_EMBALAGEM, T.INFORMAR_LAYOUT_REPROCESSO, T.IMPRESSAO_AUTOMATICA_PRODUCAO,
       T.IMPRESSAO_AUTOMATICA_MIUDOS, T.IMPRESSAO_AUTOMATICA_TENDAL, T.SQL_CARNE_COM_OSSO,
       T.UTILIZA_ESTOCAGEM_PRODUCAO, T.UTILIZA_ESTOCAGEM_MIUDOS, T.TIPO_MOV_INDUSTRIALIZADO,
       T.TARA_CARRETILHA, T.TARA_GANCHEIRA, T.DESMONTAR_PALLET_LER_ETQ_EXP,
       NVL(PP.HABILITADO_UE, 0) HABILITADO_UE, T.IMPRIME_LOTE_ABATE_TESTEIRA, T.UTILIZA_CONTROLE_PARADAS,
       T.ID_MOTIVO_ESTORNO, P.IMPRIME_EMPRESA, E.SIF
  FROM KALDO_PCP.PARAMETROS T
  JOIN KALDO_FIS.EMPRESA E ON E.CODIGO_EMPRESA = T.CODIGO_EMPRESA
  JOIN KALDO_PCP.PARAMETRO_NUMERO_ETIQUETA P ON P.CODIGO_EMPRESA = T.CODIGO_EMPRESA
  LEFT JOIN KALDO_PEC.PARAMETROS PP ON PP.CODIGO_EMPRESA = E.CODIGO_EMPRESA
 WHERE T.CODIGO_EMPRESA = :CODIGO_EMPRESA)";

// The workstation's terminal parameters, its default scale item only.
const char *const kSqlParametrosProducao = R"(SELECT /*ROTINASBALANCA*/
       NVL(PBI.ARMAZENA_BUFFER, P.ARMAZENA_BUFFER) ARMAZENA_BUFFER,
       NVL(PBI.BITS_DADOS, P.BITS_DADOS) BITS_DADOS,
       NVL(PBI.BITS_PARADA, P.BITS_PARADA) BITS_PARADA,
       NVL(PBI.BITS_SEGUNDOS, P.BITS_SEGUNDOS) BITS_SEGUNDOS,
       NVL(PBI.CARACTER_ESTAB, P.CARACTER_ESTAB) CARACTER_ESTAB,
       NVL(PBI.CARACTER_ZERADA, P.CARACTER_ZERADA) CARACTER_ZERADA,
       NVL(PBI.CASAS_DECIMAIS_ARREDONDA_PESO, P.CASAS_DECIMAIS_ARREDONDA_PESO) CASAS_DECIMAIS_ARREDONDA_PESO,
       NVL(PBI.CONTROLE_FLUXO, P.CONTROLE_FLUXO) CONTROLE_FLUXO,
       NVL(PBI.FIM_STRING, P.FIM_STRING) FIM_STRING,
       NVL(PBI.INICIO_STRING, P.INICIO_STRING) INICIO_STRING,
       NVL(PBI.INTERVALO_PESO, P.INTERVALO_PESO) INTERVALO_PESO,
       NVL(PBI.MASCARA_STRING_PESO, P.MASCARA_STRING_PESO) MASCARA_STRING_PESO,
       NVL(PBI.NUMERO_DECIMAIS, P.NUMERO_DECIMAIS) NUMERO_DECIMAIS,
       NVL(PBI.PARIDADE, P.PARIDADE) PARIDADE,
       NVL(PBI.PORTA, P.PORTA) PORTA,
       NVL(PBI.POSICOES_ESTAB, P.POSICOES_ESTAB) POSICOES_ESTAB,
       NVL(PBI.POSICOES_PESO, P.POSICOES_PESO) POSICOES_PESO,
       NVL(PBI.QUANTIDADE_VERIFICACAO_PESO, P.QUANTIDADE_VERIFICACAO_PESO) QUANTIDADE_VERIFICACAO_PESO,
       NVL(PBI.SLEEP, P.SLEEP) SLEEP,
       NVL(PBI.TAMANHO_STRING, P.TAMANHO_STRING) TAMANHO_STRING,
       NVL(PBI.UTILIZA_ESTABILIZACAO_BALANCA, P.UTILIZA_ESTABILIZACAO_BALANCA) UTILIZA_ESTABILIZACAO_BALANCA,
       NVL(PBI.VARIACAO_VERIFICACAO_PESO, P.VARIACAO_VERIFICACAO_PESO) VARIACAO_VERIFICACAO_PESO,
       NVL(B.NOME_MODELO_BALANCA, P.BALANCA) NOME_MODELO_BALANCA,
       NVL(B.ROTINA, 'G') ROTINA,
       NVL(PBI.FORMA_ENVIO_PESO, B.FORMA_ENVIO_PESO) FORMA_ENVIO_PESO,
       NVL(PBI.POSICAO_INICIO_SEQ_PESAGEM, B.POSICAO_INICIO_SEQ_PESAGEM) POSICAO_INICIO_SEQ_PESAGEM,
       NVL(PBI.TAMANHO_SEQ_PESAGEM, B.TAMANHO_SEQ_PESAGEM) TAMANHO_SEQ_PESAGEM,
       PBI.COMANDO_LEITURA_BALANCA, PBI.PROTOCOLO_CAPTURA_PESO, PBI.COMUNICACAO,
       PBI.ID_PARAMETRO_BALANCA_ITEM, PBI.ID_PARAMETRO_BALANCA_ITEM,
       PBI.DETECTAR_PORTA_SERIAL, PBI.IP, PBI.IP_PORTA, NVL(PBI.TAMANHO_BUFFER, 0) TAMANHO_BUFFER,
       P.UTILIZA_ESTABILIZACAO_BALANCAO,
       P.PORTA_LEITOR, P.TIPO_LEITOR, P.STRING_INICIO_LEITOR, P.STRING_FIM_LEITOR, P.BITS_SEGUNDOS_LEITOR,
       P.BITS_DADOS_LEITOR, P.BITS_PARADA_LEITOR, P.PARIDADE_LEITOR, P.CONTROLE_FLUXO_LEITOR,
       P.ENVIAR_FEEDBACK_LEITOR_SERIAL, P.USA_SPOOL_IMPRESSAO_ETIQUETA, P.TERMINAL_SEM_PORTA_SERIAL,
       P.TAMANHO_STRING_LEITOR_PH, P.NUMERO_DECIMAIS_MEDICAO_PH, P.POSICAO_INICIO_MEDICAO_PH, P.TAMANHO_MEDICAO_PH,
       P.STRING_FIM_LEITOR_PH, P.STRING_INICIO_LEITOR_PH, P.CONTROLE_FLUXO_LEITOR_PH, P.BITS_PARADA_LEITOR_PH,
       P.PARIDADE_LEITOR_PH, P.BITS_DADOS_LEITOR_PH, P.BITS_SEGUNDOS_LEITOR_PH, P.PORTA_LEITOR_PH,
       P.TIPO_LEITOR_PH, P.UTILIZA_LEITOR_PH, P.UTILIZA_RFID,
       P.EQUIP_CLAS_CONFIRMACAO_AUTO, P.EQUIP_CLAS_CARC_INI_STR, P.EQUIP_CLAS_CARC_FIM_STR, P.EQUIP_CLAS_UTILIZA,
       P.EQUIP_CLAS_PORTA, P.EQUIP_CLAS_BITS_SEGUNDOS, P.EQUIP_CLAS_BITS_DADOS, P.EQUIP_CLAS_PARIDADE,
       P.EQUIP_CLAS_BITS_PARADA, P.EQUIP_CLAS_CONTROLE_FLUXO, P.EQUIP_CLAS_INICIO_TOUCINHO,
       P.EQUIP_CLAS_TAMANHO_TOUCINHO, P.EQUIP_CLAS_INICIO_LOMBO, P.EQUIP_CLAS_TAMANHO_LOMBO,
       P.EQUIP_CLAS_INICIO_PCM, P.EQUIP_CLAS_TAMANHO_PCM,
       P.TROCAR_PROD_BALANCA_ZERADA, P.PORTA_IMPRESSORA_1, P.PORTA_IMPRESSORA_2, P.TERMINAL_DIF,
       P.TIPO_LEITOR_2, P.PORTA_LEITOR_2, P.BITS_SEGUNDOS_LEITOR_2, P.BITS_DADOS_LEITOR_2, P.PARIDADE_LEITOR_2,
       P.BITS_PARADA_LEITOR_2, P.CONTROLE_FLUXO_LEITOR_2, P.TAMANHO_STRING_LEITOR_2, P.STRING_INICIO_LEITOR_2,
       P.STRING_FIM_LEITOR_2, P.ENV_FEEDBACK_LEITOR_SERIAL_2, P.ATIVA_LEITOR_2,
       P.ID_PARAMETRO_BALANCA
  FROM KALDO_PCP.PARAMETRO_BALANCA P
  LEFT JOIN KALDO_PCP.PARAMETRO_BALANCA_ITEM PBI ON PBI.ID_PARAMETRO_BALANCA = P.ID_PARAMETRO_BALANCA
  LEFT JOIN KALDO_PCP.BALANCA B ON B.ID_BALANCA = PBI.ID_BALANCA
 WHERE P.ESTACAO = :NOME_ESTACAO
   AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA
   AND NVL(PBI.PADRAO, 1) = 1)";

// Processes of the line whose output weighing is manual.
const char *const kSqlProcesso = R"(SELECT LP.ID_LINHA_PRODUCAO_PROCESSO, LP.ID_LINHA_PRODUCAO, LP.ID_PROCESSO,
       P.DESCRICAO DESCRICAO_PROCESSO, LP.SEQUENCIA, P.PESAGEM_ENTRADA,
       DECODE(P.PESAGEM_ENTRADA, 'A', 'Automática', 'Manual') DESCRICAO_ENTRADA,
       DECODE(P.PESAGEM_SAIDA, 'A', 'Automática', 'Manual') DESCRICAO_SAIDA,
       P.PESAGEM_SAIDA, LP.AGRUPAR, LP.IMPRIMIR_ETIQUETA, LP.CODIGO_ALMOXARIFADO,
       (SELECT COUNT(*) FROM KALDO_PCP.LINHA_PRODUCAO_PROCESSO X
         WHERE X.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO AND X.AGRUPAR = LP.AGRUPAR) POSSUI_PROCESSO_IRMAO
  FROM KALDO_PCP.PROCESSO P
  JOIN KALDO_PCP.LINHA_PRODUCAO_PROCESSO LP ON LP.ID_PROCESSO = P.ID_PROCESSO
 WHERE LP.ID_LINHA_PRODUCAO = :ID_LINHA_PRODUCAO
   AND P.PESAGEM_SAIDA = 'M'
 ORDER BY LP.SEQUENCIA)";

// The grid: the day's registered boxes (with their pre-label), then the
// rejections without a pre-label. Line 0 shows every line.
const char *const kSqlMainTable = R"(SELECT PA.ID_PRODUCAO_AUTOMATICA, TO_CHAR(PA.ID_PRE_ETIQUETA) ID_PRE_ETIQUETA, PA.ID_LINHA_PRODUCAO,
       PA.DATA_CRIACAO, PA.MENSAGEM_ERRO MENSAGEM, LE.DATA_ETIQUETA,
       NVL(LE.ID_TABELA_PCP, PA.ID_TABELA_PCP) OP, LE.NUMERO_CAIXA,
       LE.PESO + DECODE(PR.TARA_PRODUCAO, 0, LE.TARA_TOTAL, PR.TARA_PRODUCAO) PESO,
       DECODE(PR.TARA_PRODUCAO, 0, LE.TARA_TOTAL, PR.TARA_PRODUCAO) TARA,
       NVL(LE.PESO, PE.PESO_LIQUIDO) PESO_LIQUIDO, PR.CODIGO_PRODUTO, PR.DESCRICAO DESCPRODUTO,
       LE.QUANTIDADE QTD_PECAS
  FROM KALDO_PCP.PRODUCAO_AUTOMATICA PA
  LEFT JOIN KALDO_PCP.PRE_ETIQUETA PE ON PE.ID_PRE_ETIQUETA = PA.ID_PRE_ETIQUETA
  LEFT JOIN KALDO_PCP.LOTE_ENTRADA LE ON LE.ID_LOTE_ENTRADA = PA.ID_LOTE_ENTRADA
  LEFT JOIN KALDO_VEN.PRODUTO PR ON PR.SEQUENCIAL_PRODUTO = PE.SEQUENCIAL_PRODUTO
 WHERE PA.ID_PRODUCAO_AUTOMATICA IS NOT NULL
   AND PA.ID_PRE_ETIQUETA IS NOT NULL
   AND TRUNC(PA.DATA_CRIACAO) = :DATA_CRIACAO
   AND NVL(PA.ID_LINHA_PRODUCAO, 0) = DECODE(:ID_LINHA_PRODUCAO, 0, NVL(PA.ID_LINHA_PRODUCAO, 0), :ID_LINHA_PRODUCAO)
   AND PA.ORIGEM_AUTOMATICA = 1
UNION
SELECT PA.ID_PRODUCAO_AUTOMATICA, NULL ID_PRE_ETIQUETA, PA.ID_LINHA_PRODUCAO,
       PA.DATA_CRIACAO, PA.MENSAGEM_ERRO MENSAGEM, NULL DATA_ETIQUETA,
       PA.ID_TABELA_PCP OP, NULL NUMERO_CAIXA, NULL PESO, NULL TARA, NULL PESO_LIQUIDO, NULL CODIGO_PRODUTO,
       NULL DESCPRODUTO, NULL QTD_PECAS
  FROM KALDO_PCP.PRODUCAO_AUTOMATICA PA
 WHERE PA.ID_PRE_ETIQUETA IS NULL
   AND TRUNC(PA.DATA_CRIACAO) = :DATA_CRIACAO
   AND NVL(PA.ID_LINHA_PRODUCAO, 0) = DECODE(:ID_LINHA_PRODUCAO, 0, NVL(PA.ID_LINHA_PRODUCAO, 0), :ID_LINHA_PRODUCAO)
 ORDER BY 1 DESC)";

// The line of the current box, only when the user may run it.
const char *const kSqlLinhaProducao = R"(SELECT L.*
  FROM KALDO_PCP.LINHA_PRODUCAO L, KALDO_PCP.USUARIO_LINHA_PRODUCAO U
 WHERE L.ID_LINHA_PRODUCAO = :ID_LINHA_PRODUCAO
   AND L.ATIVA = 1
   AND L.UTILIZA_ESTEIRA_AUTOMATIZADA = 1
   AND L.CODIGO_EMPRESA IN (SELECT P.CODIGO_EMPRESA FROM KALDO.EMPRESAS_PERMITIDAS P)
   AND U.ID_LINHA_PRODUCAO = L.ID_LINHA_PRODUCAO
   AND U.USUARIO = TRIM(USER))";

// The automation log row of a box (registered or rejected).
const char *const kSqlInsereProducaoAutomatica = R"(INSERT INTO KALDO_PCP.PRODUCAO_AUTOMATICA
       (ID_PRODUCAO_AUTOMATICA, ID_LINHA_PRODUCAO, ID_PRE_ETIQUETA, ID_LOTE_ENTRADA, DATA_PRODUCAO,
        DATA_CRIACAO, USUARIO_CRIACAO, STRING_PLC, MENSAGEM_ERRO, ID_TABELA_PCP)
VALUES (:ID_PRODUCAO_AUTOMATICA, :ID_LINHA_PRODUCAO, :ID_PRE_ETIQUETA, :ID_LOTE_ENTRADA, :DATA_PRODUCAO,
        SYSDATE, USER, :STRING_PLC, :MENSAGEM_ERRO, :ID_TABELA_PCP))";

}  // namespace

std::optional<QColor> CorLinhaMensagem(const db::Variant &mensagem)
{
    switch (CorDaLinha(mensagem)) {
    case TCorLinha::Amarela:
        return kCorCaixaUtilizada;
    case TCorLinha::Vermelha:
        return kCorErroGeral;
    case TCorLinha::Normal:
        break;
    }
    return std::nullopt;
}

QString LinhaMonitoragem(const QDateTime &momento, const QString &mensagem)
{
    return momento.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss:zzz")) + QStringLiteral(": ") + mensagem;
}

void TF_ProducaoAutomatizada::setRelogioMonitoragem(std::function<QDateTime()> relogio)
{
    std::lock_guard lock(g_relogioMutex);
    g_relogio = std::move(relogio);
}

// ---------------------------------------------------------------------------
// The grid's model over MainTable.

class TMainTableModel : public QAbstractTableModel {
public:
    struct Coluna {
        QString titulo;
        QString campo;
        bool peso = false;      // ",0.000;-,0.000"
        bool direita = false;   // right-aligned header
    };

    TMainTableModel(dialogs::TQueryDataSet *dados, QObject *parent) : QAbstractTableModel(parent), dados_(dados)
    {
        connect(dados_, &dialogs::TQueryDataSet::changed, this, [this] {
            beginResetModel();
            endResetModel();
        });
    }

    static const std::vector<Coluna> &colunas()
    {
        static const std::vector<Coluna> c{
            {QStringLiteral("Registro"), QStringLiteral("data_criacao")},
            {QStringLiteral("Serial"), QStringLiteral("id_pre_etiqueta")},
            {QStringLiteral("Produto"), QStringLiteral("codigo_produto")},
            {QStringLiteral("Descrição"), QStringLiteral("descproduto")},
            {QStringLiteral("Peso Bruto"), QStringLiteral("peso"), true, true},
            {QStringLiteral("Tara"), QStringLiteral("tara"), true, true},
            {QStringLiteral("Peso Liquido"), QStringLiteral("peso_liquido"), true, true},
            {QStringLiteral("Qtd"), QStringLiteral("qtd_pecas"), false, true},
            {QStringLiteral("OP"), QStringLiteral("op"), false, true},
            {QStringLiteral("Número"), QStringLiteral("numero_caixa")},
            {QStringLiteral("Mensagem"), QStringLiteral("mensagem")},
        };
        return c;
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : dados_->recordCount(); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(colunas().size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return {};
        const Coluna &c = colunas()[size_t(index.column())];
        switch (role) {
        case Qt::DisplayRole: {
            const db::Variant v = dados_->value(index.row(), c.campo);
            if (v.isNull())
                return QString();
            if (c.peso)
                return dialogs::formatFloat(kFormatoPeso, v.toDouble());
            if (c.campo == QLatin1String("data_criacao"))
                return db::formatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), v.toDateTime());
            return dialogs::displayText(v);
        }
        case Qt::BackgroundRole:
            // cxGrid1DBTableView1CustomDrawCell: every cell of the row by
            // the row's message.
            if (auto cor = CorLinhaMensagem(dados_->value(index.row(), QStringLiteral("mensagem"))))
                return *cor;
            return QColor(Qt::white);
        case Qt::ForegroundRole:
            return QColor(Qt::black);
        case Qt::FontRole:
            return tahoma(13);
        case Qt::TextAlignmentRole:
            return int((c.peso ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
            return {};
        const Coluna &c = colunas()[size_t(section)];
        if (role == Qt::DisplayRole)
            return c.titulo;
        if (role == Qt::TextAlignmentRole)
            return int((c.direita ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        return {};
    }

private:
    dialogs::TQueryDataSet *dados_;
};

// ---------------------------------------------------------------------------

TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    setWindowTitle(kCaptionAsuan);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
    resize(1137, 568);
    criarQueries();
    criarControles();
}

TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada()
{
    fechado_ = true;
    // The threads read this window's queries and mailboxes: none may
    // outlive it.
    aguardarThreads();
    // The grid reads MainTable, a member that goes before the widgets do.
    cxGrid1->setModel(nullptr);
    delete mainTableModel_;
    mainTableModel_ = nullptr;
    if (F_ProducaoAutomatizada == this)
        F_ProducaoAutomatizada = nullptr;
}

void TF_ProducaoAutomatizada::criarQueries()
{
    Q_Empresa.setSQL(QString::fromUtf8(kSqlEmpresa));
    Q_ValidaTodasLinhasAplipack.setSQL(QString::fromUtf8(kSqlValidaTodasLinhasAplipack));
    Q_Parametros.setSQL(QString::fromUtf8(kSqlParametros));
    Q_ParametrosProducao.setSQL(QString::fromUtf8(kSqlParametrosProducao));
    Q_Processo.setSQL(QString::fromUtf8(kSqlProcesso));
    MainTable.setSQL(QString::fromUtf8(kSqlMainTable));
    Q_LinhaProducao.setSQL(QString::fromUtf8(kSqlLinhaProducao));
    Q_InsereProducao_Automatica.setSQL(QString::fromUtf8(kSqlInsereProducaoAutomatica));
}

db::TQuery *TF_ProducaoAutomatizada::QueryDaJanela(const QString &nome)
{
    const std::pair<const char *, db::TQuery *> queries[] = {
        {"Q_Empresa", &Q_Empresa},
        {"Q_ValidaTodasLinhasAplipack", &Q_ValidaTodasLinhasAplipack},
        {"Q_Parametros", &Q_Parametros},
        {"Q_ParametrosProducao", &Q_ParametrosProducao},
        {"Q_ParametrosPLC", &Q_ParametrosPLC},
        {"Q_Processo", &Q_Processo},
        {"MainTable", &MainTable.query()},
        {"Q_Balanca", &Q_Balanca},
        {"Q_ListaBalanca", &Q_ListaBalanca},
        {"Q_DetalhesProduto", &Q_DetalhesProduto},
        {"Q_OrdemProducao", &Q_OrdemProducao},
        {"Q_Prioridade_OP", &Q_Prioridade_OP},
        {"Q_OrdemProducaoDefault", &Q_OrdemProducaoDefault},
        {"Q_InsereLoteEntrada", &Q_InsereLoteEntrada},
        {"Q_Tara", &Q_Tara},
        {"Q_Aux", &Q_Aux},
        {"Q_InsereProducao_Automatica", &Q_InsereProducao_Automatica},
        {"Q_Layout_Ordem", &Q_Layout_Ordem},
        {"Q_Layout", &Q_Layout},
        {"Q_LinhaProducao", &Q_LinhaProducao},
        {"Q_ValidarEtiqueta", &Q_ValidarEtiqueta},
        {"Q_DestinoOP", &Q_DestinoOP},
        {"Q_LoteSeparacao", &Q_LoteSeparacao},
        {"Q_PreEtiquetaQtdAmostra", &Q_PreEtiquetaQtdAmostra},
        {"Q_InsereLoteSeparacao", &Q_InsereLoteSeparacao},
        {"Q_PreEtiqueta", &Q_PreEtiqueta},
        {"Q_AlteraPreEtiqueta", &Q_AlteraPreEtiqueta},
        {"Q_BuscaOPAtiva", &Q_BuscaOPAtiva},
    };
    for (const auto &[n, q] : queries)
        if (nome == QLatin1String(n))
            return q;
    return nullptr;
}

void TF_ProducaoAutomatizada::criarControles()
{
    auto *raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    // 1. Header panel.
    auto *cabecalho = new QFrame(this);
    cabecalho->setObjectName(QStringLiteral("pnCabecalho"));
    cabecalho->setFixedHeight(114);
    auto *grade = new QGridLayout(cabecalho);
    auto rotulo = [cabecalho](const QString &texto) {
        auto *l = new QLabel(texto, cabecalho);
        l->setFont(tahoma(13, true));
        return l;
    };
    DBLookupComboBox1 = new QComboBox(cabecalho);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setFont(tahoma(20));
    DBLookupComboBox1->setMinimumWidth(360);
    cxDateEdit1 = new QDateEdit(cabecalho);
    cxDateEdit1->setObjectName(QStringLiteral("cxDateEdit1"));
    cxDateEdit1->setFont(tahoma(20));
    cxDateEdit1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    cxDateEdit1->setCalendarPopup(true);
    edtestacao = new QLineEdit(cabecalho);
    edtestacao->setObjectName(QStringLiteral("edtestacao"));
    edtestacao->setEnabled(false);
    edtestacao->setFont(tahoma(20));
    pnInicio = new QFrame(cabecalho);
    pnInicio->setObjectName(QStringLiteral("pnInicio"));
    pnInicio->setFixedSize(114, 32);
    auto *lInicio = new QHBoxLayout(pnInicio);
    lInicio->setContentsMargins(0, 0, 0, 0);
    btnInicio = new QPushButton(kIniciar, pnInicio);
    btnInicio->setObjectName(QStringLiteral("btnInicio"));
    btnInicio->setFlat(true);
    btnInicio->setFont(tahoma(20, true));
    btnInicio->setStyleSheet(QStringLiteral("color: white; border: none;"));
    btnInicio->setFocusPolicy(Qt::NoFocus);
    lInicio->addWidget(btnInicio);
    pintar(pnInicio, kCorPainelPronto);
    edtprogresso = new QLineEdit(kParado, cabecalho);
    edtprogresso->setObjectName(QStringLiteral("edtprogresso"));
    edtprogresso->setReadOnly(true);
    edtprogresso->setFont(tahoma(32));
    grade->addWidget(rotulo(QStringLiteral("Linha de Produção")), 0, 0);
    grade->addWidget(rotulo(QStringLiteral("Data de Produção")), 0, 1);
    grade->addWidget(rotulo(QStringLiteral("Estação de Trabalho")), 0, 2);
    grade->addWidget(DBLookupComboBox1, 1, 0);
    grade->addWidget(cxDateEdit1, 1, 1);
    grade->addWidget(edtestacao, 1, 2);
    grade->addWidget(pnInicio, 1, 3, Qt::AlignRight);
    grade->addWidget(edtprogresso, 2, 0, 1, 4);
    grade->setColumnStretch(0, 3);
    grade->setColumnStretch(2, 2);
    raiz->addWidget(cabecalho);

    // 2.-3. Grid with the right tool strip.
    auto *meio = new QHBoxLayout;
    meio->setSpacing(0);
    cxGrid1 = new QTableView(this);
    cxGrid1->setObjectName(QStringLiteral("cxGrid1"));
    mainTableModel_ = new TMainTableModel(&MainTable, this);
    cxGrid1->setModel(mainTableModel_);
    cxGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    cxGrid1->setWordWrap(true);
    // Columns fit the width: the message takes what the others leave.
    cxGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cxGrid1->horizontalHeader()->setSectionResizeMode(int(TMainTableModel::colunas().size()) - 1, QHeaderView::Stretch);
    cxGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cxGrid1->verticalHeader()->hide();
    cxGrid1->setFont(tahoma(13));
    meio->addWidget(cxGrid1, 1);
    auto *ferramentas = new QFrame(this);
    ferramentas->setFixedWidth(27);
    auto *lFerr = new QVBoxLayout(ferramentas);
    lFerr->setContentsMargins(1, 1, 1, 1);
    btnatualizar = new QToolButton(ferramentas);
    btnatualizar->setObjectName(QStringLiteral("btnatualizar"));
    btnatualizar->setAutoRaise(true);
    btnatualizar->setText(QStringLiteral("↻"));
    btnatualizar->setToolTip(QStringLiteral("Atualiza Informações"));
    btnTabelaErros = new QToolButton(ferramentas);
    btnTabelaErros->setObjectName(QStringLiteral("btnTabelaErros"));
    btnTabelaErros->setAutoRaise(true);
    btnTabelaErros->setText(QStringLiteral("E"));
    btnTabelaErros->setToolTip(QStringLiteral("Tabela de Erros PLC/ERP"));
    lFerr->addWidget(btnatualizar);
    lFerr->addWidget(btnTabelaErros);
    lFerr->addStretch(1);
    meio->addWidget(ferramentas);
    raiz->addLayout(meio, 1);

    // 4. Legend.
    pnLegenda = new QFrame(this);
    pnLegenda->setObjectName(QStringLiteral("pnLegenda"));
    pnLegenda->setFixedHeight(21);
    auto *lLeg = new QHBoxLayout(pnLegenda);
    lLeg->setContentsMargins(4, 0, 4, 0);
    auto *legendas = new QLabel(QStringLiteral("Legendas:"), pnLegenda);
    legendas->setFont(tahoma(11, true));
    lLeg->addWidget(legendas);
    pnERROR_9999 = caixaCor(kCorErroGeral, QStringLiteral("pnERROR_9999"), pnLegenda);
    lLeg->addWidget(pnERROR_9999);
    lLeg->addWidget(new QLabel(QStringLiteral("Erros gerais"), pnLegenda));
    pnERROR_0005 = caixaCor(kCorCaixaUtilizada, QStringLiteral("pnERROR_0005"), pnLegenda);
    lLeg->addWidget(pnERROR_0005);
    lLeg->addWidget(new QLabel(QStringLiteral("Caixa já utilizada"), pnLegenda));
    auto *f10 = new QLabel(QStringLiteral("F10"), pnLegenda);
    f10->setFont(tahoma(11, true));
    lLeg->addSpacing(16);
    lLeg->addWidget(f10);
    lLeg->addWidget(new QLabel(QStringLiteral("- Parar Automação Asuan"), pnLegenda));
    cbMonitorar = new QCheckBox(QStringLiteral("Monitorar"), pnLegenda);
    cbMonitorar->setObjectName(QStringLiteral("cbMonitorar"));
    cbMonitorar->hide();
    cbReiniciaThread = new QCheckBox(QStringLiteral("Reiniciar Processo Automaticamente"), pnLegenda);
    cbReiniciaThread->setObjectName(QStringLiteral("cbReiniciaThread"));
    cbReiniciaThread->hide();
    lLeg->addStretch(1);
    raiz->addWidget(pnLegenda);

    // 5. Log panel (its memo hidden).
    pnlLog = new QFrame(this);
    pnlLog->setObjectName(QStringLiteral("pnlLog"));
    pnlLog->setFixedHeight(83);
    auto *lLog = new QVBoxLayout(pnlLog);
    lLog->setContentsMargins(0, 0, 0, 0);
    mmMonitorar = new QPlainTextEdit(pnlLog);
    mmMonitorar->setObjectName(QStringLiteral("mmMonitorar"));
    mmMonitorar->setReadOnly(true);
    mmMonitorar->hide();
    lLog->addWidget(mmMonitorar);
    raiz->addWidget(pnlLog);

    TimerThread = new QTimer(this);
    TimerThread->setObjectName(QStringLiteral("TimerThread"));
    TimerThread->setInterval(kIntervaloTimerThread);

    // Handlers.
    connect(btnInicio, &QPushButton::clicked, this, [this] { btnInicioClick(); });
    connect(btnatualizar, &QToolButton::clicked, this, [this] { btnatualizarClick(); });
    connect(btnTabelaErros, &QToolButton::clicked, this, [this] { btnTabelaErrosClick(); });
    connect(cxDateEdit1, &QDateEdit::dateChanged, this, [this] { AtualizaBotaoInicio(); });
    connect(DBLookupComboBox1, &QComboBox::activated, this, [this](int indice) {
        // Choosing an entry moves the current row of Q_Empresa.
        if (indice >= 0)
            selecionarLinha(DBLookupComboBox1->itemData(indice).toDouble());
        AtualizaBotaoInicio();
    });
    connect(edtprogresso, &QLineEdit::textChanged, this, [this] { edtprogressoChange(); });
    connect(TimerThread, &QTimer::timeout, this, [this] { TimerThreadTimer(); });
    connect(cbMonitorar, &QCheckBox::toggled, this,
            [this](bool marcado) { monitorar_.store(marcado, std::memory_order_release); });
    // F10 reaches the window before its controls (keyboard preview).
    auto *atalho = new QShortcut(QKeySequence(Qt::Key_F10), this);
    atalho->setContext(Qt::WindowShortcut);
    connect(atalho, &QShortcut::activated, this, [this] { FormKeyDown(Qt::Key_F10); });

    edtprogressoChange();
}

// ---------------------------------------------------------------------------
// Showing, closing, keys.

void TF_ProducaoAutomatizada::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TF_ProducaoAutomatizada::FormShow()
{
    // 1.
    setPermiteFechar(true);
    setWindowState(windowState() | Qt::WindowMaximized);
    cbMonitorar->setChecked(true);
    // 2.
    Q_Empresa.close();
    Q_Empresa.open();
    Q_ValidaTodasLinhasAplipack.close();
    Q_ValidaTodasLinhasAplipack.open();
    carregarLinhas();
    // 3.
    setWindowTitle(!Q_Empresa.eof() && Q_Empresa.fieldByName(QStringLiteral("FORNECEDOR_ESTEIRA_AUTOMAT")).asString() == kEsteiraAsuan
                       ? kCaptionAsuan
                       : kCaptionSerial);
    // 4.
    AtualizaBotaoInicio();
    // 5.
    {
        const QSignalBlocker bloqueio(cxDateEdit1);
        cxDateEdit1->setDate(db::fromTDateTime(std::floor(session::DataServidor())).date());
    }
    // 6.
    const QString estacao = session::NomeEstacao();
    {
        std::lock_guard lock(estacaoMutex_);
        estacao_ = estacao;
    }
    edtestacao->setText(estacao);
    // 7.
    const db::Variant empresa = Q_Empresa.eof() ? db::Variant::null() : Q_Empresa.fieldByName(QStringLiteral("CODIGO_EMPRESA")).asVariant();
    Q_Parametros.close();
    Q_Parametros.paramByName(QStringLiteral("CODIGO_EMPRESA")).setValue(empresa);
    Q_Parametros.open();
    // 8.
    Q_ParametrosProducao.close();
    Q_ParametrosProducao.paramByName(QStringLiteral("CODIGO_EMPRESA")).setValue(empresa);
    Q_ParametrosProducao.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(estacao);
    Q_ParametrosProducao.open();
    // 9.
    edtprogresso->setText(QStringLiteral("Aguardando iniciar o processo..."));
    // 10.
    TimerThread->stop();
    TimerThread->setInterval(intervaloTimerThread);
    // 11.
    codControleConexao = 10;
    // The station name is known only now: the start panel again.
    AtualizaBotaoInicio();
    mostrado_ = true;
}

void TF_ProducaoAutomatizada::carregarLinhas()
{
    const QSignalBlocker bloqueio(DBLookupComboBox1);
    DBLookupComboBox1->clear();
    for (Q_Empresa.first(); !Q_Empresa.eof(); Q_Empresa.next())
        DBLookupComboBox1->addItem(Q_Empresa.fieldByName(QStringLiteral("DESCRICAO")).asString(),
                                   Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat());
    Q_Empresa.first();
    DBLookupComboBox1->setCurrentIndex(Q_Empresa.isEmpty() ? -1 : 0);
    if (!Q_Empresa.isEmpty())
        Q_EmpresaAfterScroll();
}

bool TF_ProducaoAutomatizada::selecionarLinha(double idLinhaProducao)
{
    int indice = 0;
    for (Q_Empresa.first(); !Q_Empresa.eof(); Q_Empresa.next(), ++indice) {
        if (Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat() == idLinhaProducao) {
            {
                const QSignalBlocker bloqueio(DBLookupComboBox1);
                DBLookupComboBox1->setCurrentIndex(indice);
            }
            Q_EmpresaAfterScroll();
            return true;
        }
    }
    // Not found: the current row stays where it was (the first).
    Q_Empresa.first();
    for (int i = 0; i < DBLookupComboBox1->currentIndex() && !Q_Empresa.eof(); ++i)
        Q_Empresa.next();
    return false;
}

void TF_ProducaoAutomatizada::Q_EmpresaAfterScroll()
{
    AtualizaBotaoInicio();
    Q_Processo.close();
    Q_Processo.paramByName(QStringLiteral("ID_LINHA_PRODUCAO"))
        .setAsFloat(Q_Empresa.eof() ? 0.0 : Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat());
    Q_Processo.open();
}

void TF_ProducaoAutomatizada::reject()
{
    // Esc or the title bar's close: not while the station runs.
    if (!permiteFechar_)
        return;
    FormClose();
    QDialog::reject();
}

void TF_ProducaoAutomatizada::closeEvent(QCloseEvent *event)
{
    // While the station runs it is stopped first (F10 or the button); the
    // destructor still ends the threads of a window deleted while running.
    if (!permiteFechar_) {
        event->ignore();
        return;
    }
    FormClose();
    QDialog::closeEvent(event);
}

void TF_ProducaoAutomatizada::FormClose()
{
    TimerThread->stop();
    if (ThreadLeitura && !ThreadLeitura->Terminated())
        ThreadLeitura->Terminate();
    ThreadLeitura.reset();
}

void TF_ProducaoAutomatizada::FormKeyDown(int key)
{
    if (key == Qt::Key_F10 && pnInicio->isEnabled())
        btnInicioClick();
}

bool TF_ProducaoAutomatizada::executando() const
{
    return btnInicio->text() == kParar;
}

void TF_ProducaoAutomatizada::setPermiteFechar(bool permite)
{
    // Changing the window's flags while it shows would hide it (and end a
    // modal run): the title bar keeps its buttons and closing is refused
    // instead while the station runs.
    permiteFechar_ = permite;
    if (!isVisible())
        setWindowFlag(Qt::WindowCloseButtonHint, permite);
}

void TF_ProducaoAutomatizada::pintarPainel(const QColor &cor)
{
    pintar(pnInicio, cor);
    pintar(btnInicio, cor);
}

// ---------------------------------------------------------------------------
// Start panel, start and stop.

void TF_ProducaoAutomatizada::AtualizaBotaoInicio()
{
    const bool completo = !edtestacao->text().isEmpty() && !DBLookupComboBox1->currentText().isEmpty()
        && !cxDateEdit1->text().isEmpty();
    if (completo) {
        if (executando()) {
            pintarPainel(kCorPainelExecutando);
        } else {
            pintarPainel(kCorPainelPronto);
            pnInicio->setEnabled(true);
        }
    } else {
        pintarPainel(kCorPainelIndisponivel);
        pnInicio->setEnabled(false);
    }
}

void TF_ProducaoAutomatizada::novaThread()
{
    auto thread = TThreadLeitura::Create(*this, edtprogresso);
    ThreadLeitura = thread;
    threads_.push_back(thread);
}

void TF_ProducaoAutomatizada::btnInicioClick()
{
    if (btnInicio->text() == kIniciar) {
        novaThread();
        IniciarPararProcesso(TAcaoProcesso::Iniciar);
    } else {
        vReiniciaThread = false;
        IniciarPararProcesso(TAcaoProcesso::Parar);
    }
}

void TF_ProducaoAutomatizada::IniciarPararProcesso(TAcaoProcesso acao)
{
    if (acao == TAcaoProcesso::Iniciar) {
        setPermiteFechar(false);
        vErroThread = false;
        vReiniciaThread = cbReiniciaThread->isChecked();
        edtprogresso->setText(QStringLiteral("Aguardando a pesagem..."));
        btnInicio->setText(kParar);
        pintarPainel(kCorPainelExecutando);
        TimerThread->start(TimerThread->interval());
        if (ThreadLeitura) {
            ThreadLeitura->ZeraVariaveisThread();
            const db::Variant rendimento = session::ValorConfiguracao(QStringLiteral("utiliza_rendimento"));
            ThreadLeitura->utiliza_rendimento = rendimento.isNull() ? db::Variant(0) : rendimento;
            ThreadLeitura->idioma = 0;
            ThreadLeitura->Start();   // does nothing when already started
        }
    } else {
        setPermiteFechar(true);
        edtprogresso->setText(kParado);
        btnInicio->setText(kIniciar);
        pintarPainel(kCorPainelPronto);
        TimerThread->stop();
        // The automation client socket belongs to the thread's device set-up,
        // which closes it when the thread ends.
        if (ThreadLeitura) {
            // Asuan: the controller's write tag goes to "0" in the thread's
            // teardown of the OPC exchange.
            // (DesconectarThread comes with the device reading.)
            if (!ThreadLeitura->Terminated())
                ThreadLeitura->Terminate();
        }
        Monitoragem(QStringLiteral("Finalizando Processo"));
    }
    const bool parado = acao == TAcaoProcesso::Parar;
    DBLookupComboBox1->setEnabled(parado);
    cxDateEdit1->setEnabled(parado);
    emit estadoAlterado();
}

void TF_ProducaoAutomatizada::TimerThreadTimer()
{
    // Stop, then start again with a new thread; the old one finishes its
    // cycle and ends by itself.
    btnInicioClick();
    btnInicioClick();
}

void TF_ProducaoAutomatizada::ExecutarDepoisThread(const std::shared_ptr<TThreadLeitura> &thread)
{
    if (fechado_)
        return;
    // A thread replaced by the restart timer ends while its successor runs:
    // the window belongs to the successor.
    if (!thread || thread != ThreadLeitura)
        return;
    edtprogresso->setText(kParado);
    if (vErroThread)
        IniciarPararProcesso(TAcaoProcesso::Parar);
    if (vReiniciaThread && executando()) {
        // Automatic restart: a new thread, started as the start click does.
        novaThread();
        IniciarPararProcesso(TAcaoProcesso::Iniciar);
        return;
    }
    if (ThreadLeitura == thread)
        ThreadLeitura.reset();
}

int TF_ProducaoAutomatizada::threadsVivas() const
{
    int n = 0;
    for (const auto &w : threads_)
        if (auto t = w.lock(); t && !t->Finished())
            ++n;
    return n;
}

void TF_ProducaoAutomatizada::aguardarThreads()
{
    std::vector<std::shared_ptr<TThreadLeitura>> vivas;
    for (const auto &w : threads_)
        if (auto t = w.lock())
            vivas.push_back(t);
    threads_.clear();
    for (const auto &t : vivas) {
        t->Terminate();
        platform::TThread::WaitWhile([&t] { return !t->Finished(); });
    }
}

// ---------------------------------------------------------------------------
// Grid, status, report.

void TF_ProducaoAutomatizada::btnatualizarClick()
{
    MainTable.close();
    MainTable.query().paramByName(QStringLiteral("DATA_CRIACAO")).setAsDateTime(db::toTDateTime(cxDateEdit1->date().startOfDay()));
    MainTable.query()
        .paramByName(QStringLiteral("ID_LINHA_PRODUCAO"))
        .setAsFloat(Q_Empresa.eof() ? 0.0 : Q_Empresa.fieldByName(QStringLiteral("ID_LINHA_PRODUCAO")).asFloat());
    MainTable.open();
    cxGrid1->resizeRowsToContents();
}

void TF_ProducaoAutomatizada::btnTabelaErrosClick()
{
    RelatorioErros.Mostrar(this, aoMostrarRelatorio);
}

void TF_ProducaoAutomatizada::edtprogressoChange()
{
    QPalette p = edtprogresso->palette();
    p.setColor(QPalette::Text, edtprogresso->text() == kParado ? QColor(Qt::red) : QColor(Qt::black));
    edtprogresso->setPalette(p);
}

// ---------------------------------------------------------------------------
// Monitoring log.

void TF_ProducaoAutomatizada::Monitoragem(const QString &mensagem)
{
    if (!monitorando())
        return;
    const QString linha = LinhaMonitoragem(agora(), mensagem);
    if (QThread::currentThread() == thread())
        anexarLinhaMonitoragem(linha);
    else
        QMetaObject::invokeMethod(this, [this, linha] { anexarLinhaMonitoragem(linha); }, Qt::QueuedConnection);
}

void TF_ProducaoAutomatizada::anexarLinhaMonitoragem(const QString &linha)
{
    mmMonitorar->appendPlainText(linha);
    emit linhaMonitorada(linha);
}

void TF_ProducaoAutomatizada::LimparMonitoragem()
{
    if (QThread::currentThread() == thread())
        mmMonitorar->clear();
    else
        QMetaObject::invokeMethod(this, [this] { mmMonitorar->clear(); }, Qt::QueuedConnection);
}

QString TF_ProducaoAutomatizada::nomeEstacao() const
{
    std::lock_guard lock(estacaoMutex_);
    return estacao_;
}

bool TF_ProducaoAutomatizada::ImpressaoErro(int32_t qtd, const QString &NumeroCaixa, double idioma)
{
    TOrigemEtiquetaErro origem;
    origem.Q_ParametrosProducao = &Q_ParametrosProducao;
    origem.Q_LinhaProducao = &Q_LinhaProducao;
    origem.nomeTerminal = nomeEstacao();
    return ImprimeEtiquetaErro(origem, qtd, NumeroCaixa, idioma);
}

// ---------------------------------------------------------------------------
// Device events: the mailboxes.

void TF_ProducaoAutomatizada::DataPacketLeitorPacket(const QString &packet)
{
    vRetornoComPortLeitor.write(packet.trimmed());
}

void TF_ProducaoAutomatizada::DataPacketBalancaPacket(const QString &packet)
{
    vRetornoComPortBalanca.write(packet.trimmed());
}

void TF_ProducaoAutomatizada::ssClientAutomatizacaoRead(const QByteArray &text)
{
    vRetornossClientAutomatizacao.write(QString::fromLatin1(text).trimmed());
}

void TF_ProducaoAutomatizada::ssClientBalancaRead(const QByteArray &text)
{
    vRetornossClientBalanca.write(QString::fromLatin1(text));
}

void TF_ProducaoAutomatizada::ssServerAutomatizacaoClientRead(const QByteArray &text)
{
    vRetornossServerAutomatizacao.write(QString::fromLatin1(text));
}

}  // namespace kaldo::production

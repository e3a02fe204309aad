#include "labels/layout_etiqueta.h"

#include "db/dialect.h"
#include "db/formats.h"
#include "db/query.h"
#include "db/sql_tokenizer.h"
#include "labels/campo_registro.h"
#include "labels/layout_guardado.h"
#include "session/db_utils.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace kaldo::labels {

using db::TQuery;
using db::Variant;
using session::BuscaValorCampo;

namespace {

const QString kDataBase = QStringLiteral("Data_Base");

// Values computed from the database are looked up once per job and only
// when the query asks for them.
class TValoresPadrao {
public:
    TValoresPadrao(const TEtiqueta &etiqueta, bool modelo) : etq_(etiqueta), modelo_(modelo) {}

    Variant empresaDaLinha()
    {
        if (!empresa_) {
            Variant v = Variant::null();
            const bool semLinha = etq_.idLinhaProducao == 0;
            if (!semLinha)
                v = BuscaValorCampo(QStringLiteral("KALDO_PCP.LINHA_PRODUCAO"), QStringLiteral("CODIGO_EMPRESA"),
                                    QStringLiteral("ID_LINHA_PRODUCAO"), Variant(double(etq_.idLinhaProducao)));
            if (modelo_) {
                if (semLinha)
                    v = etq_.codigoEmpresa;
            } else if (v.isNull() || v.toString().trimmed().isEmpty()) {
                v = etq_.codigoEmpresa;
            }
            empresa_ = v;
        }
        return *empresa_;
    }

    Variant maquina()
    {
        if (!maquina_)
            maquina_ = BuscaValorCampo(QStringLiteral("KALDO_PCP.PARAMETRO_BALANCA"),
                                       QStringLiteral("ID_PARAMETRO_BALANCA"), QStringLiteral("upper(ESTACAO)"),
                                       Variant(session::NomeEstacao().toUpper()));
        return *maquina_;
    }

    const TEtiqueta &etq() const { return etq_; }

private:
    const TEtiqueta &etq_;
    bool modelo_;
    std::optional<Variant> empresa_;
    std::optional<Variant> maquina_;
};

using T = TFieldType;

struct TParametroPadrao {
    const char *nome;
    TFieldType tipoModelo;     // template layouts
    TFieldType tipoRegistro;   // register layouts
    bool soModelo;             // offered to template layouts only
    Variant (*valor)(TValoresPadrao &);
};

Variant num(double v) { return Variant::fromDouble(v); }
Variant num(Extended v) { return Variant::fromDouble(double(v)); }
Variant texto(const QString &v) { return Variant::fromWideString(v); }
// A date of the job as a date parameter; Null stays Null.
Variant data(const Variant &v) { return v.isNull() ? Variant::null() : Variant::fromDate(v.toDateTime()); }

// The standard parameter table: the names a layout's SQL may use and the
// job field each one takes its value from.
const TParametroPadrao kParametros[] = {
    {"ID_LOTE_ENTRADA", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return p.etq().idLoteEntrada; }},
    {"NUMERO_CAIXA", T::ftString, T::ftString, false, [](TValoresPadrao &p) { return texto(p.etq().numeroCaixa); }},
    {"ID_IDIOMA", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return p.etq().idIdioma; }},
    {"MAQUINA", T::ftString, T::ftString, false, [](TValoresPadrao &p) { return p.maquina(); }},
    {"DATA_IMPRESSA", T::ftDateTime, T::ftDateTime, false, [](TValoresPadrao &p) { return data(p.etq().dataImpressa); }},
    {"DATA_PRODUCAO", T::ftDateTime, T::ftDateTime, false, [](TValoresPadrao &p) { return data(p.etq().dataProducao); }},
    {"DATA", T::ftDateTime, T::ftDateTime, true, [](TValoresPadrao &p) { return data(p.etq().dataProducao); }},
    {"PESO", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return num(p.etq().pesoLiquido); }},
    {"NUMERO_LOTE", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return num(p.etq().numeroLote); }},
    {"DATA_VALIDADE", T::ftDateTime, T::ftDate, false, [](TValoresPadrao &p) { return data(p.etq().dataValidade); }},
    {"QUANTIDADE", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return num(double(p.etq().qtdPC)); }},
    {"CODIGO_PRODUTO", T::ftString, T::ftString, false, [](TValoresPadrao &p) { return texto(p.etq().codigoProduto); }},
    {"TARA_CAIXA", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return num(p.etq().taraCaixa); }},
    {"TARA_EMBALAGEM", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return num(p.etq().taraEmbalagem); }},
    {"PESO_BRUTO", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return num(p.etq().pesoBruto); }},
    {"PESO_LIQUIDO", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return num(p.etq().pesoLiquido); }},
    {"SEQUENCIAL_PRODUTO", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return num(p.etq().sequencialProduto); }},
    {"CODIGO_EMPRESA", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return p.empresaDaLinha(); }},
    {"EMPRESA", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return p.empresaDaLinha(); }},
    {"CLIENTE", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return p.etq().codigoCliente; }},
    {"CODIGO_FABRICA", T::ftString, T::ftString, false, [](TValoresPadrao &p) { return texto(p.etq().codigoFabricaCodBar); }},
    {"PRODUTO_SIMILAR", T::ftString, T::ftString, false,
     [](TValoresPadrao &p) {
         const Variant &v = p.etq().codigoProdutoSimilar;
         return v.isNull() ? Variant::null() : texto(v.toString());
     }},
    {"SEQUENCIAL_PRODUTO_SIMILAR", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return p.etq().sequencialProdutoSimilar; }},
    {"ID_CARCACA_PESAGEM", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return p.etq().idCarcacaPesagem; }},
    {"CRACHA", T::ftString, T::ftString, false, [](TValoresPadrao &p) { return texto(p.etq().cracha); }},
    {"DATA_ABATE", T::ftDateTime, T::ftDateTime, false, [](TValoresPadrao &p) { return p.etq().dataAbate; }},
    {"EMPRESA_CONECTADA", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &) { return session::EmpresaAtual(); }},
    {"ID_PALLET", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return p.etq().idPallet; }},
    {"ID_GANCHEIRA", T::ftFloat, T::ftFloat, false, [](TValoresPadrao &p) { return p.etq().idGancheira; }},
    {"BANDA", T::ftInteger, T::ftInteger, false, [](TValoresPadrao &p) { return Variant::fromInteger(p.etq().banda); }},
    {"RASTREABILIDADE", T::ftString, T::ftString, true, [](TValoresPadrao &p) { return texto(p.etq().rastreabilidade); }},
    {"ID_TABELA_PCP", T::ftFloat, T::ftFloat, true, [](TValoresPadrao &p) { return p.etq().idTabelaPcp; }},
    {"ID_ITEM_TABELA_PCP", T::ftFloat, T::ftFloat, true, [](TValoresPadrao &p) { return p.etq().idItemTabelaPcp; }},
};

bool contemNome(const QStringList &nomes, const char *nome)
{
    const QLatin1String n(nome);
    for (const QString &x : nomes) {
        if (x.size() == n.size() && x.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Gives param the type tipo and the value valor; throws when valor is not
// of that type.
void atribuiParametro(db::TParam &param, TFieldType tipo, const Variant &valor)
{
    if (valor.isNull()) {
        param.clear();
        return;
    }
    switch (tipo) {
    case TFieldType::ftString: {
        // An empty text is Null in the plant's database; layouts test
        // text parameters with NVL and IS NULL.
        const QString s = valor.toString();
        if (s.isEmpty())
            param.clear();
        else
            param.setAsString(s);
        break;
    }
    case TFieldType::ftInteger:
        param.setAsInteger(valor.toInt());
        break;
    case TFieldType::ftFloat:
        param.setAsFloat(valor.toDouble());
        break;
    case TFieldType::ftDate:
        param.setAsDateTime(std::floor(valor.toDateTime()));
        break;
    case TFieldType::ftDateTime:
        param.setAsDateTime(valor.toDateTime());
        break;
    }
}

QString chave(double idLayout)
{
    return db::floatToStr(idLayout);
}

bool tipoData(TFieldType t) { return t == TFieldType::ftDate || t == TFieldType::ftDateTime; }

// The layout's query with each date parameter the job has no value for
// written TO_DATE(:NAME): a Null bound alone has no type, and PostgreSQL
// cannot choose among the forms of TO_CHAR for it, where Oracle gives Null.
// TO_DATE of Null is a Null date on every backend.
QString comDatasNulas(const QString &sql, const QStringList &datasNulas)
{
    if (datasNulas.isEmpty())
        return sql;
    // Written once per text and dates: every label of a layout asks again.
    struct TEscrito {
        QString sql;
        QStringList datasNulas;
        QString texto;
    };
    static TGuardados<TEscrito> escritos;
    const auto escreve = [&] {
        QString out;
        for (const db::SqlToken &t : db::tokenizeSql(sql)) {
            if (t.kind == db::SqlTokenKind::Parameter && datasNulas.contains(t.parameterName(), Qt::CaseInsensitive))
                out += QLatin1String("TO_DATE(") + t.text + QLatin1Char(')');
            else
                out += t.text;
        }
        return std::make_shared<const TEscrito>(TEscrito{sql, datasNulas, out});
    };
    return escritos
        .buscaOuMonta([&](const TEscrito &e) { return e.sql == sql && e.datasNulas == datasNulas; }, escreve)
        ->texto;
}

// A layout whose data query found no row for the label: the operator is
// told which values the query was given.
ESemDadosEtiqueta semDados(double idLayout, TQuery &dados)
{
    QString texto = QStringLiteral("Etiqueta não impressa, faça a pesagem novamente.Layout (") + chave(idLayout)
        + QStringLiteral(") ! Parametros: ");
    for (const db::TParam &p : dados.params())
        texto += p.name() + QStringLiteral(" = ") + p.value().toString() + QLatin1Char('\r');
    texto += QStringLiteral("Total parametros: ") + QString::number(dados.paramCount());
    return ESemDadosEtiqueta(texto);
}

}  // namespace

QString ResolucaoImpressoraTerminal(const QString &dataBaseName)
{
    TQuery q(dataBaseName);
    q.setSQL(QStringList{QStringLiteral("SELECT RESOLUCAO_IMPRESSORA_ZEBRA FROM kaldo_pcp.parametro_balanca"),
                         QStringLiteral(" WHERE codigo_empresa = :codigo_empresa"),
                         QStringLiteral("   AND estacao = :estacao")});
    q.paramByName(QStringLiteral("codigo_empresa")).setAsInteger(session::EmpresaAtual().toInt());
    q.paramByName(QStringLiteral("estacao")).setAsString(session::NomeEstacao());
    q.open();
    // No row, or a row that names no resolution: the printers' common 203 dpi.
    const QString r = q.isEmpty() ? QString() : q.fields(0).asString().trimmed();
    return r.isEmpty() ? QStringLiteral("1") : r;
}

namespace {

// Oracle literal: apostrophes doubled.
QString literal(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

QString identificador(const QString &name)
{
    QString t = name;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// A layout's data query only reads: one that would change data (a DELETE
// stored as a layout) is refused before it runs, naming the layout.
template <class Abre>
auto abreDadosDoLayout(TQuery &q, double idLayout, Abre abre)
{
    try {
        return abre(q);
    } catch (const db::EStatementNotReadOnly &e) {
        throw db::EStatementNotReadOnly(QStringLiteral("The data query of label layout %1 (KALDO_VEN.LAYOUT_EXP) would "
                                                       "change data; a layout's query may only read. Correct the SQL "
                                                       "of layout %1. %2")
                                            .arg(chave(idLayout), e.message()));
    }
}

void abreDadosDoLayout(TQuery &q, double idLayout)
{
    abreDadosDoLayout(q, idLayout, [](TQuery &d) { d.openReadOnly(); });
}

// The same with the layout generation read with it (layout_guardado.h).
int64_t abreDadosComGeracao(TQuery &q, double idLayout)
{
    return abreDadosDoLayout(q, idLayout, [](TQuery &d) { return abreComGeracao(d); });
}

TTipoColuna tipoDaColuna(TQuery &dados, const QString &coluna)
{
    // The data layer gives values, not declared types: the kind of a column
    // is that of its first non-null value. A column without any value
    // renders empty whatever its expression, so text serves it.
    (void)dados.fieldByName(coluna);   // a missing column fails here
    for (dados.first(); !dados.eof(); dados.next()) {
        const Variant v = dados.fieldByName(coluna).asVariant();
        if (v.isNull())
            continue;
        if (v.type() == db::VarType::Date)
            return TTipoColuna::DataHora;
        if (v.isNumeric())
            return TTipoColuna::Numero;
        if (v.isText())
            return TTipoColuna::Texto;
        return TTipoColuna::Outro;
    }
    return TTipoColuna::Texto;
}

// Fills a ZPL template's placeholders from a row of the data query. The
// rule, column by column in the query's order: when the text holds
// <<COLUMN>> as written, every <<COLUMN>> in any case becomes the column's
// value; then the same for <<UNICODE COLUMN>> with the value read as
// UTF-16 hexadecimal digits. A value, or a value next to the template's
// text, may thus make a placeholder that a later column fills. Done
// literally, that is two searches of the whole text per column; here the
// template's placeholders are found once and a row is filled in one pass,
// which gives the same text whenever every "<" and ">" of the template
// belongs to a placeholder that is filled and no column name and no value
// holds one (then no step of the rule can meet a placeholder the pass did
// not see). Any other template or row is filled by the rule itself.
class TModeloZPL {
public:
    TModeloZPL(const QString &modelo, const QStringList &nomes) : modelo_(modelo), nomes_(nomes)
    {
        for (int i = 0; i < nomes.size(); ++i) {
            marcas_.push_back({QStringLiteral("<<") + nomes[i] + QStringLiteral(">>"), i, false});
            marcas_.push_back({QStringLiteral("<<UNICODE ") + nomes[i] + QStringLiteral(">>"), i, true});
            if (nomes[i].contains(QLatin1Char('<')) || nomes[i].contains(QLatin1Char('>')))
                umaPassagem_ = false;
        }
        if (!umaPassagem_)
            return;
        // With no "<" or ">" in a name, a placeholder at a "<<" runs to the
        // first ">>" after it: each "<<" of the template gives one
        // candidate. A placeholder is written as the column is somewhere
        // when a candidate is it as written; each candidate is the first
        // such placeholder, in the rule's order, that it is in any case.
        struct Candidato {
            qsizetype posicao;
            QStringView texto;
        };
        std::vector<Candidato> candidatos;
        for (qsizetype p = modelo_.indexOf(QLatin1String("<<")); p >= 0; p = modelo_.indexOf(QLatin1String("<<"), p + 1)) {
            const qsizetype fim = modelo_.indexOf(QLatin1String(">>"), p + 2);
            if (fim < 0)
                break;
            candidatos.push_back({p, QStringView(modelo_).mid(p, fim + 2 - p)});
        }
        std::vector<bool> presente(marcas_.size(), false);
        for (size_t m = 0; m < marcas_.size(); ++m) {
            for (const Candidato &c : candidatos) {
                if (c.texto.size() == marcas_[m].texto.size() && c.texto == marcas_[m].texto) {
                    presente[m] = true;
                    break;
                }
            }
        }
        qsizetype depois = 0;   // placeholders do not overlap: the next starts after the last
        for (const Candidato &c : candidatos) {
            if (c.posicao < depois)
                continue;
            for (size_t m = 0; m < marcas_.size(); ++m) {
                const QString &t = marcas_[m].texto;
                if (presente[m] && c.texto.size() == t.size() && c.texto.compare(t, Qt::CaseInsensitive) == 0) {
                    ocorrencias_.push_back({c.posicao, m});
                    depois = c.posicao + t.size();
                    break;
                }
            }
        }
        // Each placeholder found holds two of each: any other "<" or ">"
        // (a placeholder of no column, a lone bracket) leaves it to the rule.
        const qsizetype emMarcas = 2 * qsizetype(ocorrencias_.size());
        umaPassagem_ = modelo_.count(QLatin1Char('<')) == emMarcas && modelo_.count(QLatin1Char('>')) == emMarcas;
    }

    bool eDe(const QString &modelo, const QStringList &nomes) const { return modelo == modelo_ && nomes == nomes_; }

    QString preenche(const db::TQuery &dados) const
    {
        if (!umaPassagem_)
            return pelaRegra(dados);
        QString texto;
        texto.reserve(modelo_.size() + 64);
        qsizetype de = 0;
        for (const Ocorrencia &o : ocorrencias_) {
            const Marca &m = marcas_[o.marca];
            const QString valor = m.unicode ? session::HexParaTexto(dados.fields(m.coluna).asString().toLatin1())
                                            : dados.fields(m.coluna).asString();
            if (valor.contains(QLatin1Char('<')) || valor.contains(QLatin1Char('>')))
                return pelaRegra(dados);
            texto += QStringView(modelo_).mid(de, o.posicao - de);
            texto += valor;
            de = o.posicao + m.texto.size();
        }
        texto += QStringView(modelo_).mid(de);
        return texto;
    }

private:
    QString pelaRegra(const db::TQuery &dados) const
    {
        QString texto = modelo_;
        for (const Marca &m : marcas_) {
            if (!texto.contains(m.texto, Qt::CaseSensitive))
                continue;
            const QString valor = dados.fields(m.coluna).asString();
            texto.replace(m.texto, m.unicode ? session::HexParaTexto(valor.toLatin1()) : valor, Qt::CaseInsensitive);
        }
        return texto;
    }

    struct Marca {
        QString texto;
        int coluna;
        bool unicode;
    };
    struct Ocorrencia {
        qsizetype posicao;
        size_t marca;
    };
    QString modelo_;
    QStringList nomes_;
    std::vector<Marca> marcas_;   // per column: <<COLUMN>>, then <<UNICODE COLUMN>>
    std::vector<Ocorrencia> ocorrencias_;
    bool umaPassagem_ = true;
};

// A template's placeholders, by its text and the data query's columns:
// found again by what they were built from, by every label thread.
std::shared_ptr<const TModeloZPL> modeloZPL(const QString &modelo, const QStringList &nomes)
{
    static TGuardados<TModeloZPL> construidos;
    return construidos.buscaOuMonta([&](const TModeloZPL &m) { return m.eDe(modelo, nomes); },
                                    [&] { return std::make_shared<const TModeloZPL>(modelo, nomes); });
}

// What a template label keeps of its layout row: the data query and the
// template of one resolution.
struct TModeloDoLayout {
    QString sql;
    QString modelo;
};

// The template column of each resolution.
struct TColunaModelo {
    const char *resolucao;
    const char *campo;
    const char *dpi;
};

const TColunaModelo *colunaDaResolucao(const QString &resolucao)
{
    static const TColunaModelo colunas[] = {{"1", "LAYOUT_ETIQUETA", "203 dpi"},
                                            {"2", "LAYOUT_ETIQUETA_300dpi", "300 dpi"},
                                            {"3", "LAYOUT_ETIQUETA_600dpi", "600 dpi"}};
    for (const TColunaModelo &c : colunas) {
        if (resolucao == QLatin1String(c.resolucao))
            return &c;
    }
    return nullptr;
}

// Reads template layout idLayout's row (its query and the template of
// coluna, the only one read) with the layout generation, which it returns.
// Every problem of the row is raised with the operator's text.
int64_t leModelo(TModeloDoLayout &out, const QString &dataBaseName, double idLayout, const QString &resolucao,
                 const TColunaModelo *coluna)
{
    const QString key = chave(idLayout);
    TQuery layout(dataBaseName);
    layout.setSQL(QStringList{
        coluna ? QStringLiteral("SELECT SQL, ") + QLatin1String(coluna->campo) : QStringLiteral("SELECT SQL"),
        QStringLiteral("  FROM KALDO_VEN.LAYOUT_EXP"),
        QStringLiteral(" WHERE ID_LAYOUT_EXP = :ID_LAYOUT_EXP"),
        QStringLiteral("   AND NOVO_LAYOUT = 1")});
    layout.paramByName(QStringLiteral("ID_LAYOUT_EXP")).setAsFloat(idLayout);
    const int64_t geracao = abreComGeracao(layout);
    if (layout.isEmpty())
        throw kaldo::Exception(QStringLiteral("Layout Etiqueta (") + key
                               + QStringLiteral(") não localizado. Por favor verifique."));
    out.sql = layout.fieldByName(QStringLiteral("SQL")).asString();
    if (out.sql.trimmed().isEmpty())
        throw kaldo::Exception(QStringLiteral("O campo Comando SQL do Layout Etiqueta (") + key
                               + QStringLiteral(") está vazio. Por favor verifique."));
    if (!coluna)
        // An empty template would print nothing and still count as printed.
        throw kaldo::Exception(QStringLiteral("Label printer resolution \"%1\" is none of 1, 2, 3 (203, 300, 600 dpi): "
                                              "check RESOLUCAO_IMPRESSORA_ZEBRA of this workstation in "
                                              "kaldo_pcp.parametro_balanca.")
                                   .arg(resolucao));
    out.modelo = layout.fieldByName(QString::fromLatin1(coluna->campo)).asString();
    if (out.modelo.trimmed().isEmpty())
        throw kaldo::Exception(QStringLiteral("O campo Código ZPL ") + QString::fromLatin1(coluna->dpi)
                               + QStringLiteral(" do Layout Etiqueta (") + key
                               + QStringLiteral(") está vazio. Por favor verifique."));
    return geracao;
}

TLayoutsGuardados<TModeloDoLayout> &modelosGuardados()
{
    static TLayoutsGuardados<TModeloDoLayout> guardados;
    return guardados;
}

// A template layout's data query with the job's values: each date the job
// has no value for written TO_DATE(:NAME), every parameter one the job
// offers.
std::unique_ptr<TQuery> dadosDoModelo(TParametrosEtiquetaList &parametros, const QString &sqlDados, double idLayout,
                                      const QString &dataBaseName)
{
    const QString key = chave(idLayout);
    QStringList datasNulas;
    for (const QString &nome : db::parameterNames(sqlDados)) {
        const TParametrosEtiqueta *p = parametros.GetParam(nome);
        if (p != nullptr && tipoData(p->tipoDados) && p->valor.isNull())
            datasNulas << nome;
    }
    auto dados = std::make_unique<TQuery>(dataBaseName);
    dados->setSQL(comDatasNulas(sqlDados, datasNulas));
    for (const db::TParam &p : dados->params()) {
        if (parametros.GetParam(p.name()) == nullptr)
            throw kaldo::Exception(QStringLiteral("Parâmetro (") + p.name()
                                   + QStringLiteral(") informado no SQL do Layout de Etiqueta (") + key
                                   + QStringLiteral(") não previsto na Rotina de Impressão"));
    }
    for (db::TParam &p : dados->params()) {
        const TParametrosEtiqueta *valor = parametros.GetParam(p.name());
        try {
            atribuiParametro(p, valor->tipoDados, valor->valor);
        } catch (const std::exception &) {
            throw kaldo::Exception(QStringLiteral("Atenção Problemas no parâmetro ") + p.name()
                                   + QStringLiteral(" com valor ") + valor->valor.toString()
                                   + QStringLiteral(" e tipo de dados ") + QString::number(int(valor->tipoDados)));
        }
    }
    return dados;
}

}  // namespace

std::unique_ptr<TParametrosEtiquetaList> ParametrosLayout(const TEtiqueta &etiqueta, const QStringList &nomesNoSql)
{
    auto lista = std::make_unique<TParametrosEtiquetaList>();
    TValoresPadrao valores(etiqueta, true);
    for (const TParametroPadrao &p : kParametros) {
        if (contemNome(nomesNoSql, p.nome))
            lista->Add(QString::fromLatin1(p.nome), p.valor(valores), p.tipoModelo);
    }
    return lista;
}

void ParametrosLayout(const TEtiqueta &etiqueta, TQuery &query)
{
    TValoresPadrao valores(etiqueta, false);
    QStringList nomes;
    for (const db::TParam &p : query.params())
        nomes << p.name();
    for (const TParametroPadrao &p : kParametros) {
        if (p.soModelo || !contemNome(nomes, p.nome))
            continue;
        atribuiParametro(query.paramByName(QString::fromLatin1(p.nome)), p.tipoRegistro, p.valor(valores));
    }
}

bool ImprimeEtiquetaZPL(TParametrosEtiquetaList &parametros, const QString &portaImpressora, const QString &sqlFixa,
                        const QString &resolucao, double idLayout, const TEnviaTexto &envia,
                        const QString &dataBaseName, bool registraUso)
{
    const QString res = resolucao.isEmpty() ? ResolucaoImpressoraTerminal(dataBaseName) : resolucao;
    const TColunaModelo *coluna = colunaDaResolucao(res);
    const QString parte = coluna ? QLatin1String(coluna->campo) : res;
    const auto le = [&](TModeloDoLayout &m) { return leModelo(m, dataBaseName, idLayout, res, coluna); };
    const auto sqlDe = [&](const TModeloDoLayout &m) { return sqlFixa.isEmpty() ? m.sql : sqlFixa; };

    // The kept layout holds when the generation read with the data query is
    // the one it was kept under. Otherwise (or when it fails: the failure
    // may be an edit's) the layout is read again, after this label began,
    // so it holds every edit committed before; the data query runs again
    // when its text is another.
    TLayoutsGuardados<TModeloDoLayout> &guardados = modelosGuardados();
    std::shared_ptr<const TLidoDoLayout<TModeloDoLayout>> layout =
        guardados.guardado(origemDoLayout(dataBaseName, idLayout, parte));
    std::unique_ptr<TQuery> dados;
    QString sqlAberto;
    if (layout) {
        try {
            sqlAberto = sqlDe(layout->lido);
            dados = dadosDoModelo(parametros, sqlAberto, idLayout, dataBaseName);
            if (abreDadosComGeracao(*dados, idLayout) != layout->geracao)
                layout.reset();
        } catch (const std::exception &e) {
            // The database unavailable is no edit's: told as it is.
            if (db::isDatabaseUnavailable(e))
                throw;
            layout.reset();
            dados.reset();
        }
    }
    if (!layout) {
        layout = guardados.releia(dataBaseName, idLayout, parte, le);
        if (!dados || sqlDe(layout->lido) != sqlAberto) {
            dados = dadosDoModelo(parametros, sqlDe(layout->lido), idLayout, dataBaseName);
            abreDadosDoLayout(*dados, idLayout);
        }
    }
    // No row is no label: the box would leave unlabelled while the job
    // reports it printed.
    if (dados->isEmpty())
        throw semDados(idLayout, *dados);

    const std::shared_ptr<const TModeloZPL> preenchimento = modeloZPL(layout->lido.modelo, dados->fieldNames());
    for (dados->first(); !dados->eof(); dados->next()) {
        const QString texto = preenchimento->preenche(*dados);
        envia(texto, portaImpressora);
        if (registraUso)
            session::SetarDataUtilizacaoLayout(kDataBase, idLayout);
    }
    return true;
}

QString MontaColunaLayout(const TCampoLayout &campo, TTipoColuna tipoColuna)
{
    // Written by concatenation: each label builds every field's expression.
    const QString n = QString::number(campo.ordemRegistro);
    const QString T = QString::number(campo.tamanho);
    const bool fixo = campo.fixo;
    const bool trim = campo.eliminaEspacoVazio;
    const bool valor = campo.tipo == QLatin1String("V") || campo.tipo == QLatin1String("U");
    if (!valor) {
        const QString C = literal(campo.conteudo);
        if (trim)
            return QLatin1String("TRIM(") + C + QLatin1String(") AS X") + n;
        return fixo ? QLatin1String("RPAD(") + C + QLatin1String(", ") + T + QLatin1String(") AS X") + n
                    : C + QLatin1String(" AS X") + n;
    }
    const QString C = identificador(campo.conteudo);
    const QString F = literal(campo.formato);
    const QString alias = QLatin1String(" AS X") + n
        + (campo.tipo == QLatin1String("U") ? QStringLiteral("UNICODE") : QString());
    QString e;
    switch (tipoColuna) {
    case TTipoColuna::Numero: {
        const QString toChar = QLatin1String("TO_CHAR(") + C + QLatin1String(", ") + F
            + QLatin1String(", 'NLS_NUMERIC_CHARACTERS='',.''')");
        if (trim)
            e = (fixo ? QLatin1String("TRIM(") : QLatin1String("TRIM( ")) + toChar + QLatin1Char(')');
        else
            e = fixo ? QLatin1String("RPAD(TRIM(") + toChar + QLatin1String("), ") + T + QLatin1Char(')') : toChar;
        break;
    }
    case TTipoColuna::DataHora: {
        const QString toChar = QLatin1String("TO_CHAR(") + C + QLatin1String(" , ") + F + QLatin1Char(')');
        if (trim)
            e = (fixo ? QLatin1String("TRIM(") : QLatin1String("TRIM( ")) + toChar + QLatin1Char(')');
        else
            e = fixo ? QLatin1String("RPAD(") + toChar + QLatin1String(", ") + T + QLatin1Char(')') : toChar;
        break;
    }
    case TTipoColuna::Texto:
        if (trim)
            e = QLatin1String("TRIM(") + C + QLatin1Char(')');
        else
            e = fixo ? QLatin1String("RPAD(") + C + QLatin1String(", ") + T + QLatin1Char(')') : C;
        break;
    case TTipoColuna::Outro:
        return {};
    }
    return e + alias;
}

QStringList nomesParametrosPadrao()
{
    QStringList nomes;
    for (const TParametroPadrao &p : kParametros)
        nomes << QString::fromLatin1(p.nome);
    return nomes;
}

void AtribuiParametroPadrao(TEtiqueta &e, const QString &nome, const QString &valor)
{
    const QString n = nome.toUpper();
    const bool nulo = valor.isEmpty();
    auto numero = [&] { return db::strToFloat(valor); };
    auto quando = [&] { return db::strToDateTime(valor); };
    auto talvez = [&](auto converte) { return nulo ? Variant::null() : converte(); };
    try {
        if (n == QLatin1String("ID_LOTE_ENTRADA")) e.idLoteEntrada = talvez([&] { return Variant(numero()); });
        else if (n == QLatin1String("NUMERO_CAIXA")) e.numeroCaixa = valor;
        else if (n == QLatin1String("ID_IDIOMA")) e.idIdioma = talvez([&] { return Variant(numero()); });
        else if (n == QLatin1String("DATA_IMPRESSA")) e.dataImpressa = talvez([&] { return Variant::fromDate(quando()); });
        else if (n == QLatin1String("DATA_PRODUCAO") || n == QLatin1String("DATA"))
            e.dataProducao = talvez([&] { return Variant::fromDate(quando()); });
        else if (n == QLatin1String("PESO") || n == QLatin1String("PESO_LIQUIDO")) e.pesoLiquido = numero();
        else if (n == QLatin1String("NUMERO_LOTE")) e.numeroLote = numero();
        else if (n == QLatin1String("DATA_VALIDADE")) e.dataValidade = talvez([&] { return Variant::fromDate(quando()); });
        else if (n == QLatin1String("QUANTIDADE")) e.qtdPC = int32_t(numero());
        else if (n == QLatin1String("CODIGO_PRODUTO")) e.codigoProduto = valor;
        else if (n == QLatin1String("TARA_CAIXA")) e.taraCaixa = numero();
        else if (n == QLatin1String("TARA_EMBALAGEM")) e.taraEmbalagem = numero();
        else if (n == QLatin1String("PESO_BRUTO")) e.pesoBruto = numero();
        else if (n == QLatin1String("SEQUENCIAL_PRODUTO")) e.sequencialProduto = numero();
        else if (n == QLatin1String("CODIGO_EMPRESA") || n == QLatin1String("EMPRESA")) {
            e.idLinhaProducao = 0;   // the company given, not the line's
            e.codigoEmpresa = talvez([&] { return Variant(numero()); });
        }
        else if (n == QLatin1String("CLIENTE")) e.codigoCliente = talvez([&] { return Variant(numero()); });
        else if (n == QLatin1String("CODIGO_FABRICA")) e.codigoFabricaCodBar = valor;
        else if (n == QLatin1String("PRODUTO_SIMILAR")) e.codigoProdutoSimilar = talvez([&] { return Variant(valor); });
        else if (n == QLatin1String("SEQUENCIAL_PRODUTO_SIMILAR")) e.sequencialProdutoSimilar = talvez([&] { return Variant(numero()); });
        else if (n == QLatin1String("ID_CARCACA_PESAGEM")) e.idCarcacaPesagem = talvez([&] { return Variant(numero()); });
        else if (n == QLatin1String("CRACHA")) e.cracha = valor;
        else if (n == QLatin1String("DATA_ABATE")) e.dataAbate = talvez([&] { return Variant::fromDate(quando()); });
        else if (n == QLatin1String("ID_PALLET")) e.idPallet = talvez([&] { return Variant(numero()); });
        else if (n == QLatin1String("ID_GANCHEIRA")) e.idGancheira = talvez([&] { return Variant(numero()); });
        else if (n == QLatin1String("BANDA")) e.banda = int32_t(numero());
        else if (n == QLatin1String("RASTREABILIDADE")) e.rastreabilidade = valor;
        else if (n == QLatin1String("ID_TABELA_PCP")) e.idTabelaPcp = talvez([&] { return Variant(numero()); });
        else if (n == QLatin1String("ID_ITEM_TABELA_PCP")) e.idItemTabelaPcp = talvez([&] { return Variant(numero()); });
        else if (n == QLatin1String("MAQUINA") || n == QLatin1String("EMPRESA_CONECTADA"))
            throw kaldo::Exception(QStringLiteral("parameter %1 comes from the workstation and the session; it "
                                                  "cannot be given").arg(n));
        else
            throw kaldo::Exception(QStringLiteral("%1 is no standard label parameter; the standard ones are: %2")
                                       .arg(nome, nomesParametrosPadrao().join(QStringLiteral(", "))));
    } catch (const EConvertError &) {
        throw kaldo::Exception(QStringLiteral("parameter %1: '%2' is not a value of its type (numbers as \"12,5\", "
                                              "dates as \"15/03/2024\" or \"15/03/2024 10:30:00\")").arg(n, valor));
    }
}

namespace {

struct TCampoTipado {
    TCampoLayout campo;
    TTipoColuna tipo;   // of the data query's column the field names

    bool operator==(const TCampoTipado &) const = default;
};

// What a register layout is built into for a data query, its fields and
// their columns' kinds, on one backend.
struct TConsultaExterna {
    QString sqlDados;
    std::vector<TCampoTipado> campos;
    db::Dialect dialeto{};
    QString texto;              // the outer query
    bool impressaoDll = false;  // a Unicode field: one text, straight to the printer
    // The fields that make columns of the outer query, and those columns'
    // names ("X" + register, "UNICODE" after a U field's).
    std::vector<TCampoTipado> comExpressao;
    QStringList nomes;
    // Every field formatted by the station gives the outer query's text on
    // this backend (campo_registro.h).
    bool naEstacao = false;
};

// The outer query over the data query: one expression per field, in the
// fields' order.
std::shared_ptr<const TConsultaExterna> montaConsultaExterna(const QString &sqlDados, std::vector<TCampoTipado> campos,
                                                             db::Dialect dialeto)
{
    auto consulta = std::make_shared<TConsultaExterna>();
    QString lista;
    consulta->naEstacao = true;
    for (const TCampoTipado &c : campos) {
        if (c.campo.tipo == QLatin1String("U"))
            consulta->impressaoDll = true;
        const QString e = MontaColunaLayout(c.campo, c.tipo);
        if (e.isEmpty())
            continue;
        lista += (lista.isEmpty() ? QStringLiteral("SELECT ") : QStringLiteral(", \n")) + e;
        consulta->comExpressao.push_back(c);
        consulta->nomes << QLatin1Char('X') + QString::number(c.campo.ordemRegistro)
                + (c.campo.tipo == QLatin1String("U") ? QStringLiteral("UNICODE") : QString());
        consulta->naEstacao = consulta->naEstacao && CampoFormatadoNaEstacao(c.campo, c.tipo, dialeto);
    }
    if (lista.isEmpty())
        consulta->nomes << QStringLiteral("LINHA");
    consulta->texto = lista.isEmpty() ? QStringLiteral("SELECT NULL LINHA FROM (") + sqlDados + QLatin1Char(')')
                                      : lista + QStringLiteral("   FROM (") + sqlDados + QLatin1Char(')');
    consulta->sqlDados = sqlDados;
    consulta->campos = std::move(campos);
    consulta->dialeto = dialeto;
    return consulta;
}

// The outer query, by the data query and the fields with their columns'
// kinds: found again by what it was built from, by every label thread.
std::shared_ptr<const TConsultaExterna> consultaExterna(const QString &sqlDados, std::vector<TCampoTipado> campos,
                                                        db::Dialect dialeto)
{
    static TGuardados<TConsultaExterna> construidas;
    return construidas.buscaOuMonta(
        [&](const TConsultaExterna &c) { return c.dialeto == dialeto && c.sqlDados == sqlDados && c.campos == campos; },
        [&] { return montaConsultaExterna(sqlDados, std::move(campos), dialeto); });
}

// A register layout's fields, in order.
using TCamposDoLayout = std::vector<TCampoLayout>;

// Reads register layout idLayout's fields with the layout generation,
// which it returns.
int64_t leCampos(TCamposDoLayout &out, const QString &dataBaseName, double idLayout)
{
    TQuery campos(dataBaseName);
    campos.setSQL(QStringList{
        QStringLiteral("SELECT R.ORDEM ORDEM_REGISTRO, R.FIXO, C.TIPO, C.FORMATO, C.TAMANHO, C.CONTEUDO,"),
        QStringLiteral("       C.ELIMINA_ESPACO_VAZIO"),
        QStringLiteral("  FROM KALDO_VEN.LAYOUT_EXP_CAMPO C"),
        QStringLiteral("  JOIN KALDO_VEN.LAYOUT_EXP_REGISTRO R ON R.ID_LAYOUT_EXP_REGISTRO = C.ID_LAYOUT_EXP_REGISTRO"),
        QStringLiteral(" WHERE R.ID_LAYOUT_EXP = :id_layout_exp"),
        QStringLiteral(" ORDER BY R.ORDEM, C.ORDEM")});
    campos.paramByName(QStringLiteral("id_layout_exp")).setAsFloat(idLayout);
    const int64_t geracao = abreComGeracao(campos);

    // The columns of the fields' query, found once for all its rows.
    const auto coluna = [&campos](const char *nome) {
        const QLatin1String n(nome);
        const QStringList &nomes = campos.fieldNames();
        for (int i = 0; i < nomes.size(); ++i)
            if (nomes[i].compare(n, Qt::CaseInsensitive) == 0)
                return i;
        throw db::EDatabaseError(QStringLiteral("Field '%1' not found").arg(n));
    };
    const int cOrdem = coluna("ORDEM_REGISTRO"), cFixo = coluna("FIXO"), cTipo = coluna("TIPO"),
              cFormato = coluna("FORMATO"), cTamanho = coluna("TAMANHO"), cConteudo = coluna("CONTEUDO"),
              cElimina = coluna("ELIMINA_ESPACO_VAZIO");
    for (; !campos.eof(); campos.next()) {
        TCampoLayout c;
        c.ordemRegistro = campos.fields(cOrdem).asInteger();
        c.fixo = campos.fields(cFixo).asInteger() == 1;
        c.tipo = campos.fields(cTipo).asString();
        c.formato = campos.fields(cFormato).asString();
        c.tamanho = campos.fields(cTamanho).asInteger();
        c.conteudo = campos.fields(cConteudo).asString();
        c.eliminaEspacoVazio = campos.fields(cElimina).asInteger() == 1;
        out.push_back(std::move(c));
    }
    return geracao;
}

TLayoutsGuardados<TCamposDoLayout> &camposGuardados()
{
    static TLayoutsGuardados<TCamposDoLayout> guardados;
    return guardados;
}

const QString kCamposDoLayout = QStringLiteral("LAYOUT_EXP_CAMPO");

// The layout's fields that hold for this label, the data query opened with
// them: the kept ones while the generation read with the data query is the
// one they were kept under, else the fields read again.
std::shared_ptr<const TLidoDoLayout<TCamposDoLayout>> camposComDados(TQuery &dados, double idLayout,
                                                                        const QString &dataBaseName)
{
    TLayoutsGuardados<TCamposDoLayout> &guardados = camposGuardados();
    auto campos = guardados.guardado(origemDoLayout(dataBaseName, idLayout, kCamposDoLayout));
    if (!campos)
        abreDadosDoLayout(dados, idLayout);
    else if (abreDadosComGeracao(dados, idLayout) == campos->geracao)
        return campos;
    return guardados.releia(dataBaseName, idLayout, kCamposDoLayout,
                            [&](TCamposDoLayout &lidos) { return leCampos(lidos, dataBaseName, idLayout); });
}

// The texts of every row of the data query, field by field, formatted by
// the station; empty when a value is one it leaves to the database, or a
// field's column is not found as the outer query would find it.
std::optional<std::vector<QStringList>> linhasNaEstacao(const TConsultaExterna &c, const TQuery &dados)
{
    std::vector<int> colunas;
    for (const TCampoTipado &f : c.comExpressao) {
        const bool valor = f.campo.tipo == QLatin1String("V") || f.campo.tipo == QLatin1String("U");
        colunas.push_back(valor ? ColunaDoCampo(dados.fieldNames(), f.campo.conteudo, c.dialeto) : -1);
        if (valor && colunas.back() < 0)
            return std::nullopt;
    }
    std::vector<QStringList> linhas;
    linhas.reserve(size_t(dados.recordCount()));
    for (int r = 0; r < dados.recordCount(); ++r) {
        QStringList textos;
        if (c.comExpressao.empty())
            textos << QString();   // SELECT NULL LINHA
        for (size_t i = 0; i < c.comExpressao.size(); ++i) {
            const TCampoTipado &f = c.comExpressao[i];
            const Variant valor = colunas[i] < 0 ? Variant::null() : dados.valueAt(r, colunas[i]);
            std::optional<QString> texto = FormataCampo(f.campo, f.tipo, valor, c.dialeto);
            if (!texto)
                return std::nullopt;
            textos << std::move(*texto);
        }
        linhas.push_back(std::move(textos));
    }
    return linhas;
}

// The texts of every row of the outer query, run on the database.
std::vector<QStringList> linhasDaConsultaExterna(const TConsultaExterna &c, TQuery &dados, double idLayout,
                                                 const QString &dataBaseName, QStringList &nomes)
{
    TQuery externa(dataBaseName);
    externa.setSQL(c.texto);
    for (db::TParam &p : externa.params())
        p.setValue(dados.paramByName(p.name()).value());
    abreDadosDoLayout(externa, idLayout);
    nomes = externa.fieldNames();
    std::vector<QStringList> linhas;
    for (externa.first(); !externa.eof(); externa.next()) {
        QStringList textos;
        for (int i = 0; i < nomes.size(); ++i)
            textos << externa.fields(i).asString();
        linhas.push_back(std::move(textos));
    }
    return linhas;
}

// One row of texts under the outer query's column names into the label:
// in a label file a line per register (a column's name up to its first
// "_"), each trimmed; straight to the printer one text, the Unicode
// columns decoded.
void acrescentaLinha(TEtiquetaRegistro &out, const QStringList &nomes, const QStringList &textos)
{
    QString linha;
    QString registro = nomes.isEmpty() ? QString() : registroDaColuna(nomes.first());
    for (int i = 0; i < nomes.size(); ++i) {
        const QString &valor = textos[i];
        const QString reg = registroDaColuna(nomes[i]);
        if (out.impressaoDll) {
            out.texto += nomes[i].contains(QLatin1String("UNICODE")) ? session::HexParaTexto(valor.toLatin1()) : valor;
        } else if (reg != registro) {
            out.linhas << linha.trimmed();
            linha = valor;
        } else {
            linha += valor;
        }
        registro = reg;
    }
    if (!out.impressaoDll)
        out.linhas << linha.trimmed();
}

}  // namespace

QString registroDaColuna(const QString &nomeColuna)
{
    const qsizetype i = nomeColuna.indexOf(QLatin1Char('_'));
    return i < 0 ? nomeColuna : nomeColuna.left(i);
}

TEtiquetaRegistro MontaEtiquetaRegistro(const TEtiqueta &etiqueta, double idLayout, const QString &sqlLayout,
                                        const QString &dataBaseName)
{
    TEtiquetaRegistro out;
    const QString sqlEscrito = etiqueta.sqlFixaImpressao.trimmed().isEmpty() ? sqlLayout
                                                                             : etiqueta.sqlFixaImpressao.trimmed();
    QStringList datasNulas;
    {
        const QStringList nomes = db::parameterNames(sqlEscrito);
        TValoresPadrao valores(etiqueta, false);
        for (const TParametroPadrao &p : kParametros) {
            if (!p.soModelo && tipoData(p.tipoRegistro) && contemNome(nomes, p.nome) && p.valor(valores).isNull())
                datasNulas << QString::fromLatin1(p.nome);
        }
    }
    const QString sqlDados = comDatasNulas(sqlEscrito, datasNulas);

    // The data query first, with the parameters bound, for the kinds of
    // its columns; the layout's fields with it.
    TQuery dados(dataBaseName);
    dados.setSQL(sqlDados);
    ParametrosLayout(etiqueta, dados);
    const auto campos = camposComDados(dados, idLayout, dataBaseName);

    std::vector<TCampoTipado> tipados;
    for (const TCampoLayout &c : campos->lido) {
        const bool valor = c.tipo == QLatin1String("V") || c.tipo == QLatin1String("U");
        tipados.push_back({c, valor ? tipoDaColuna(dados, c.conteudo) : TTipoColuna::Texto});
    }
    const db::Dialect dialeto = db::TDatabase::findByName(dataBaseName)->dialect();
    const std::shared_ptr<const TConsultaExterna> consulta = consultaExterna(sqlDados, std::move(tipados), dialeto);
    out.impressaoDll = consulta->impressaoDll;
    out.consultaExterna = consulta->texto;

    QStringList nomes = consulta->nomes;
    std::optional<std::vector<QStringList>> linhas;
    if (consulta->naEstacao)
        linhas = linhasNaEstacao(*consulta, dados);
    out.formatadaNaEstacao = linhas.has_value();
    if (!linhas)
        linhas = linhasDaConsultaExterna(*consulta, dados, idLayout, dataBaseName, nomes);
    if (linhas->empty())
        throw semDados(idLayout, dados);
    for (const QStringList &textos : *linhas)
        acrescentaLinha(out, nomes, textos);
    return out;
}

}  // namespace kaldo::labels

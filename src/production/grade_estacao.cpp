#include "production/grade_estacao.h"

#include "db/formats.h"
#include "production/f_producao_automatizada.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QWidget>

namespace kaldo::production {

namespace {

const QString kFormatoPeso = QStringLiteral(",0.000");
const QString kFormatoRegistro = QStringLiteral("dd/mm/yyyy hh:nn:ss");

// A cell's text as the grid shows it.
QString textoDaCelula(const TMainTableModel::Coluna &coluna, const db::Variant &valor)
{
    if (valor.isNull())
        return QString();
    if (coluna.peso)
        return dialogs::formatFloat(kFormatoPeso, valor.toDouble());
    if (coluna.campo == QLatin1String("data_criacao"))
        return db::formatDateTime(kFormatoRegistro, valor.toDateTime());
    return dialogs::displayText(valor);
}

}  // namespace

// ---------------------------------------------------------------------------
// TMainTableModel

// The rows whose texts a generation keeps: more than a full view (some
// fifty rows), so that the rows a refresh moves down keep theirs.
constexpr qsizetype kLinhasDaGradePorGeracao = 128;

TMainTableModel::TMainTableModel(dialogs::TQueryDataSet *dados, const QFont &fonte, QObject *parent)
    : QAbstractTableModel(parent), dados_(dados), fonte_(fonte), linhas_(kLinhasDaGradePorGeracao)
{
    localizaCampos();
    connect(dados_, &dialogs::TQueryDataSet::changed, this, [this] {
        beginResetModel();
        localizaCampos();
        endResetModel();
    });
    connect(dados_, &dialogs::TQueryDataSet::rowsAboutToBeInserted, this,
            [this](int primeira, int ultima) { beginInsertRows({}, primeira, ultima); });
    connect(dados_, &dialogs::TQueryDataSet::rowsInserted, this, [this] { endInsertRows(); });
    connect(dados_, &dialogs::TQueryDataSet::rowsAboutToBeRemoved, this, [this](int primeira, int ultima) {
        beginRemoveRows({}, primeira, ultima);
        esqueceLinhas(primeira, ultima);
    });
    connect(dados_, &dialogs::TQueryDataSet::rowsRemoved, this, [this] { endRemoveRows(); });
}

const std::array<TMainTableModel::Coluna, TMainTableModel::kColunas> &TMainTableModel::colunas()
{
    static const std::array<Coluna, kColunas> c{{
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
    }};
    return c;
}

void TMainTableModel::localizaCampos()
{
    for (int c = 0; c < kColunas; ++c)
        campos_[size_t(c)] = dados_->fieldIndex(colunas()[size_t(c)].campo);
    campoMensagem_ = dados_->fieldIndex(QStringLiteral("mensagem"));
    campoChave_ = dados_->fieldIndex(QStringLiteral("id_producao_automatica"));
    linhas_.limpa();
}

void TMainTableModel::esqueceLinhas(int primeira, int ultima)
{
    for (int r = primeira; campoChave_ >= 0 && r <= ultima; ++r)
        linhas_.retira(int64_t(dados_->at(r, campoChave_).toDouble()));
}

TMainTableModel::Linha TMainTableModel::montaLinha(int row) const
{
    Linha l;
    for (int c = 0; c < kColunas; ++c) {
        const int campo = campos_[size_t(c)];
        l.textos[size_t(c)] = campo < 0 ? QString() : textoDaCelula(colunas()[size_t(c)], dados_->at(row, campo));
    }
    // cxGrid1DBTableView1CustomDrawCell: every cell of the row by the
    // row's message.
    const db::Variant mensagem = campoMensagem_ < 0 ? db::Variant::null() : dados_->at(row, campoMensagem_);
    l.fundo = CorLinhaMensagem(mensagem).value_or(QColor(Qt::white));
    return l;
}

// Valid until the next call.
const TMainTableModel::Linha &TMainTableModel::linha(int row) const
{
    if (campoChave_ < 0)
        return linhaSemChave_ = montaLinha(row);
    const int64_t chave = int64_t(dados_->at(row, campoChave_).toDouble());
    if (const Linha *l = linhas_.busca(chave))
        return *l;
    return linhas_.guarda(chave, montaLinha(row));
}

int TMainTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : dados_->recordCount();
}

int TMainTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColunas;
}

QVariant TMainTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= dados_->recordCount())
        return {};
    const Coluna &c = colunas()[size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return linha(index.row()).textos[size_t(index.column())];
    case Qt::BackgroundRole:
        return linha(index.row()).fundo;
    case Qt::ForegroundRole:
        return QColor(Qt::black);
    case Qt::FontRole:
        return fonte_;
    case Qt::TextAlignmentRole:
        return int((c.peso ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant TMainTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColunas)
        return {};
    const Coluna &c = colunas()[size_t(section)];
    if (role == Qt::DisplayRole)
        return c.titulo;
    if (role == Qt::TextAlignmentRole)
        return int((c.direita ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

// ---------------------------------------------------------------------------
// TDelegateGrade

namespace {

// A generation of the sizes, and of the laid-out lines (a kilobyte or so
// each): more than the distinct texts of a full view (some fifty rows of
// eleven cells on a line's monitor, many of them alike).
constexpr qsizetype kTextosPorGeracao = 1024;
constexpr qsizetype kLinhasPorGeracao = 512;
// The width of a line laid out for drawing: it never wraps.
constexpr qreal kLarguraSemQuebra = 1e6;

QStyle *estilo(const QStyleOptionViewItem &opcao)
{
    return opcao.widget ? opcao.widget->style() : QApplication::style();
}

// The space the style leaves on each side of a cell's text.
int margemTexto(const QStyleOptionViewItem &opcao)
{
    return estilo(opcao)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opcao.widget) + 1;
}

bool temQuebraDeLinha(const QString &texto)
{
    return texto.contains(QLatin1Char('\n')) || texto.contains(QChar::LineSeparator);
}

}  // namespace

TDelegateGrade::TDelegateGrade(QObject *parent)
    : QStyledItemDelegate(parent), naturais_(kTextosPorGeracao), quebrados_(kTextosPorGeracao), linhas_(kLinhasPorGeracao)
{
}

TDelegateGrade::~TDelegateGrade() = default;

void TDelegateGrade::confereFonte(const QFont &fonte) const
{
    if (fonte == fonte_)
        return;
    fonte_ = fonte;
    naturais_.limpa();
    quebrados_.limpa();
    linhas_.limpa();
}

// The text's size on one line, as the style measures it (the cache is
// keyed by the model's text, which the option's text is made from).
QSize TDelegateGrade::tamanhoNatural(const QStyleOptionViewItem &opcao, const QModelIndex &index) const
{
    const QString texto = index.data(Qt::DisplayRole).toString();
    if (const QSize *tamanho = naturais_.busca(texto))
        return *tamanho;
    QStyleOptionViewItem semLargura = opcao;
    semLargura.rect = QRect();
    return naturais_.guarda(texto, estilo(opcao)->sizeFromContents(QStyle::CT_ItemViewItem, &semLargura, QSize(), opcao.widget));
}

// What QStyledItemDelegate::sizeHint answers, measured once per text: a
// text that fits on one line at the width it is given is as tall as on a
// line of its own, so only a text wider than its column is measured at
// that width. A text measured before needs only its display text (the
// grid measures each cell in view for the columns' widths and the rows'
// heights at every refresh).
QSize TDelegateGrade::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString texto = index.data(Qt::DisplayRole).toString();
    const QSize *natural = naturais_.busca(texto);
    if (!natural)
        return medeNovo(option, index);
    const bool quebra =
        (option.features & QStyleOptionViewItem::WrapText) && option.rect.isValid() && natural->width() > option.rect.width();
    if (!quebra)
        return *natural;
    if (const QSize *quebrado = quebrados_.busca({texto, option.rect.width()}))
        return *quebrado;
    return medeNovo(option, index);
}

// A text not measured yet (or not at this width): the style measures it.
QSize TDelegateGrade::medeNovo(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opcao = option;
    initStyleOption(&opcao, index);
    confereFonte(opcao.font);
    const QString texto = index.data(Qt::DisplayRole).toString();
    QStyleOptionViewItem semLargura = opcao;
    semLargura.rect = QRect();
    const QSize natural =
        naturais_.guarda(texto, estilo(opcao)->sizeFromContents(QStyle::CT_ItemViewItem, &semLargura, QSize(), opcao.widget));
    const bool quebra =
        (opcao.features & QStyleOptionViewItem::WrapText) && opcao.rect.isValid() && natural.width() > opcao.rect.width();
    if (!quebra)
        return natural;
    return quebrados_.guarda({texto, opcao.rect.width()},
                             estilo(opcao)->sizeFromContents(QStyle::CT_ItemViewItem, &opcao, QSize(), opcao.widget));
}

bool TDelegateGrade::linhaUnica(const QStyleOptionViewItem &opcao, const QModelIndex &index) const
{
    if (opcao.features & (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration))
        return false;
    // The focused cell's frame and an editor are the style's to draw.
    if (opcao.state & (QStyle::State_HasFocus | QStyle::State_Editing))
        return false;
    if (temQuebraDeLinha(opcao.text))
        return false;
    return tamanhoNatural(opcao, index).width() <= opcao.rect.width();
}

void TDelegateGrade::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opcao = option;
    initStyleOption(&opcao, index);
    confereFonte(opcao.font);
    if (linhaUnica(opcao, index))
        paintLinhaUnica(painter, opcao);
    else
        QStyledItemDelegate::paint(painter, option, index);
}

std::shared_ptr<QTextLayout> TDelegateGrade::linhaPreparada(const QString &texto, const QFont &fonte) const
{
    if (const auto *layout = linhas_.busca(texto))
        return *layout;
    auto layout = std::make_shared<QTextLayout>(texto, fonte);
    layout->setCacheEnabled(true);   // keeps the shaped glyphs for the next paints
    layout->beginLayout();
    QTextLine linha = layout->createLine();
    if (linha.isValid()) {
        linha.setLineWidth(kLarguraSemQuebra);
        linha.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return linhas_.guarda(texto, std::move(layout));
}

// The style's item painting (QCommonStyle, CE_ItemViewItem) for a cell of
// text alone that fits on one line: the panel (background, selection),
// then the line in the text colour of the cell's state, placed as the
// style places it: inside the text margins, aligned as the column says,
// centred in the row's height.
void TDelegateGrade::paintLinhaUnica(QPainter *painter, const QStyleOptionViewItem &opcao) const
{
    painter->save();
    painter->setClipRect(opcao.rect);
    estilo(opcao)->drawPrimitive(QStyle::PE_PanelItemViewItem, &opcao, painter, opcao.widget);
    if (!opcao.text.isEmpty()) {
        QPalette::ColorGroup grupo = (opcao.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        if (grupo == QPalette::Normal && !(opcao.state & QStyle::State_Active))
            grupo = QPalette::Inactive;
        const bool selecionada = opcao.state & QStyle::State_Selected;
        painter->setPen(opcao.palette.color(grupo, selecionada ? QPalette::HighlightedText : QPalette::Text));

        const int margem = margemTexto(opcao);
        const QRect areaTexto = opcao.rect.adjusted(margem, 0, -margem, 0);
        const std::shared_ptr<QTextLayout> layout = linhaPreparada(opcao.text, opcao.font);
        const QTextLine linha = layout->lineAt(0);
        const QRect caixa = QStyle::alignedRect(opcao.direction, opcao.displayAlignment,
                                                QSizeF(areaTexto.width(), linha.height()).toSize(), areaTexto);
        const Qt::Alignment horizontal = QStyle::visualAlignment(opcao.direction, opcao.displayAlignment);
        const qreal sobra = areaTexto.width() - linha.horizontalAdvance();
        qreal x = 0;
        if (horizontal & Qt::AlignRight)
            x = sobra;
        else if (horizontal & Qt::AlignHCenter)
            x = sobra / 2;
        linha.draw(painter, QPointF(caixa.left() + x, caixa.top()));
    }
    painter->restore();
}

}  // namespace kaldo::production

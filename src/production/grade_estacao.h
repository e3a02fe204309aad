// The station window's grid (cxGrid1): the model over the day's rows
// (MainTable) and the delegate that sizes and paints its cells.
//
// The grid is refreshed twice a second while boxes arrive, and each
// refresh puts the new rows on top: every row in view moves, so the view
// paints all of them again and sizes the new ones. The style's own item
// painting lays each cell's text out three times a paint (its size, its
// place, its lines) and its size hint once more per measure; with a few
// dozen rows of eleven columns in view that held the main thread for tens
// of milliseconds a refresh. Here a row's texts and colour are worked out
// once, a text's size is measured once (once per width for a text that
// wraps), and a line of text is laid out once and drawn from that layout
// again at each repaint; what the operator sees is what the style draws.
#pragma once

#include "dialogs/db_grid.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTextLayout;

namespace kaldo::production {

// Recently used values by key: two generations of at most `capacidade`
// each; a value not asked for during a whole generation is dropped.
template <typename K, typename V>
class TCacheRecente {
public:
    explicit TCacheRecente(qsizetype capacidade) : capacidade_(capacidade) {}

    // The value kept for the key, or nullptr; valid until the next guarda.
    const V *busca(const K &chave)
    {
        if (auto it = atual_.constFind(chave); it != atual_.cend())
            return &*it;
        if (auto it = anterior_.constFind(chave); it != anterior_.cend()) {
            V valor = *it;
            return &guarda(chave, std::move(valor));
        }
        return nullptr;
    }
    const V &guarda(const K &chave, V valor)
    {
        if (atual_.size() >= capacidade_) {
            anterior_ = std::move(atual_);
            atual_.clear();
        }
        return *atual_.insert(chave, std::move(valor));
    }
    void retira(const K &chave)
    {
        atual_.remove(chave);
        anterior_.remove(chave);
    }
    void limpa()
    {
        atual_.clear();
        anterior_.clear();
    }

private:
    qsizetype capacidade_;
    QHash<K, V> atual_, anterior_;
};

// The grid's model over MainTable: the columns the operator sees; a row's
// texts and colour are worked out the first time the row is asked for and
// kept, by the row's key, while the row is shown (the rows of the last
// views: each refresh shows the new rows on top and moves the others down).
class TMainTableModel : public QAbstractTableModel {
public:
    struct Coluna {
        QString titulo;
        QString campo;
        bool peso = false;      // ",0.000;-,0.000"
        bool direita = false;   // right-aligned header
    };
    static constexpr int kColunas = 11;
    // The message: the column that takes the width the others leave, and
    // the one whose long texts wrap.
    static constexpr int kColunaMensagem = kColunas - 1;

    TMainTableModel(dialogs::TQueryDataSet *dados, const QFont &fonte, QObject *parent);

    static const std::array<Coluna, kColunas> &colunas();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Linha {
        std::array<QString, kColunas> textos;
        QColor fundo;
    };
    // The row's texts and colour, worked out on the first call.
    const Linha &linha(int row) const;
    Linha montaLinha(int row) const;
    // The data set was read again: its fields may be others.
    void localizaCampos();
    // Rows leaving the data set take their texts with them.
    void esqueceLinhas(int primeira, int ultima);

    dialogs::TQueryDataSet *dados_;
    QFont fonte_;
    std::array<int, kColunas> campos_{};   // each column's field in the data set (-1: none)
    int campoMensagem_ = -1;
    int campoChave_ = -1;
    mutable TCacheRecente<int64_t, Linha> linhas_;   // by the row's key
    mutable Linha linhaSemChave_;                    // a data set without the key: worked out each time
};

// The grid's cells: sizes as the style gives them, measured once per text;
// a cell whose text fits on one line painted as the style paints it, its
// line laid out once; any other cell (a message that wraps, the focused
// cell) painted by the style itself.
class TDelegateGrade : public QStyledItemDelegate {
public:
    explicit TDelegateGrade(QObject *parent = nullptr);
    ~TDelegateGrade() override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QSize medeNovo(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // The text's size on one line (rect without a width), as the style
    // measures it.
    QSize tamanhoNatural(const QStyleOptionViewItem &opcao, const QModelIndex &index) const;
    // True when the cell is text alone on one line that fits its rect (no
    // wrapping, no eliding): what paintLinhaUnica draws.
    bool linhaUnica(const QStyleOptionViewItem &opcao, const QModelIndex &index) const;
    void paintLinhaUnica(QPainter *painter, const QStyleOptionViewItem &opcao) const;
    // The text's line laid out in the font, kept for the next paints.
    std::shared_ptr<QTextLayout> linhaPreparada(const QString &texto, const QFont &fonte) const;
    // A font other than the one the caches were made with empties them
    // (seen when a cell is painted or a new text measured: the grid's
    // cells all have the model's font).
    void confereFonte(const QFont &fonte) const;

    mutable QFont fonte_;
    mutable TCacheRecente<QString, QSize> naturais_;
    mutable TCacheRecente<std::pair<QString, int>, QSize> quebrados_;
    mutable TCacheRecente<QString, std::shared_ptr<QTextLayout>> linhas_;
};

}  // namespace kaldo::production

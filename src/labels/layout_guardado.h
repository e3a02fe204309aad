// Layouts kept between labels, and the rule that makes keeping them safe.
//
// The rule: a label that starts after an edit of its layout has committed
// prints the edit, whichever process or station made it. The plant's
// triggers raise the layout generation (KALDO_VEN.LAYOUT_EXP_GERACAO) at
// every change of a layout, in the change's own transaction. A label reads
// the generation together with its data query (PostgreSQL: in the same
// read-only transaction and round trip; SQLite: just before it) and uses
// what was kept of its layout only when that was read under the same
// generation; otherwise it reads the layout again, after the label began,
// so the edit is in what it prints.
//
// Kept for the whole process, not per thread: each label job is a thread
// of its own. What is kept is immutable and shared.
#pragma once

#include "db/query.h"

#include <QString>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace kaldo::labels {

// The latest few things built for labels, found again by a predicate and
// shared by every label thread. Holding one keeps it alive when it is
// replaced.
template <class T>
class TGuardados {
public:
    explicit TGuardados(size_t maximo = 16) : maximo_(maximo) {}

    template <class EDe>
    std::shared_ptr<const T> busca(EDe eDe) const
    {
        std::lock_guard lock(mutex_);
        for (const std::shared_ptr<const T> &g : guardados_)
            if (eDe(*g))
                return g;
        return nullptr;
    }

    // Keeps novo in place of every entry substitui says it replaces.
    template <class Substitui>
    void guarda(std::shared_ptr<const T> novo, Substitui substitui)
    {
        std::lock_guard lock(mutex_);
        std::erase_if(guardados_, [&](const std::shared_ptr<const T> &g) { return substitui(*g); });
        if (guardados_.size() >= maximo_)
            guardados_.pop_back();
        guardados_.push_front(std::move(novo));
    }

    // The entry eDe finds, else the one monta builds (kept).
    template <class EDe, class Monta>
    std::shared_ptr<const T> buscaOuMonta(EDe eDe, Monta monta)
    {
        if (std::shared_ptr<const T> g = busca(eDe))
            return g;
        std::shared_ptr<const T> novo = monta();
        guarda(novo, eDe);
        return novo;
    }

private:
    const size_t maximo_;
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<const T>> guardados_;
};

// Which layout of which database session something was read from: kept
// things hold only for the session they were read on (another connection
// may be another plant).
struct TOrigemLayout {
    QString baseDados;     // the connection's name
    uint64_t sessao = 0;   // TDatabase::sessionGeneration of that connection
    double idLayout = 0;
    QString parte;         // what of the layout: a template's column, the register fields

    bool operator==(const TOrigemLayout &) const = default;
};
TOrigemLayout origemDoLayout(const QString &baseDados, double idLayout, const QString &parte);

// Something read from a layout, with the generation it was read under.
template <class T>
struct TLidoDoLayout {
    TOrigemLayout origem;
    int64_t geracao = 0;
    T lido;
};

// Opens consulta (a query that may only read) with the layout generation
// read before it, as one unit (db::TQuery::openReadOnlyTogether); returns
// the generation. A plant without the generation's table fails with what
// to run.
int64_t abreComGeracao(db::TQuery &consulta);

// What a label reads of a layout (T), kept under the generation it was
// read with: guardado finds it, releia reads it again (le opens its query
// with abreComGeracao and returns the generation with what it read).
template <class T>
class TLayoutsGuardados {
public:
    using Lido = TLidoDoLayout<T>;

    std::shared_ptr<const Lido> guardado(const TOrigemLayout &origem) const
    {
        return guardados_.busca([&](const Lido &l) { return l.origem == origem; });
    }

    // Reads it again (le) and keeps the new read in place of the old.
    template <class Le>
    std::shared_ptr<const Lido> releia(const QString &baseDados, double idLayout, const QString &parte, Le le)
    {
        auto novo = std::make_shared<Lido>();
        novo->geracao = le(novo->lido);
        // Named after the read: a connection opened by it has its session now.
        novo->origem = origemDoLayout(baseDados, idLayout, parte);
        guardados_.guarda(novo, [&](const Lido &l) { return l.origem == novo->origem; });
        return novo;
    }

private:
    TGuardados<Lido> guardados_{64};
};

}  // namespace kaldo::labels

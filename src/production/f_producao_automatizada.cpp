#include "production/f_producao_automatizada.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kaldo::production {

TF_ProducaoAutomatizada *F_ProducaoAutomatizada = nullptr;

TF_ProducaoAutomatizada::TF_ProducaoAutomatizada(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_ProducaoAutomatizada"));
    setWindowTitle(QStringLiteral("Produção Automatizada"));
    resize(1024, 700);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Produção Automatizada"), this);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setPointSize(18);
    f.setBold(true);
    label->setFont(f);
    layout->addWidget(label);
}

TF_ProducaoAutomatizada::~TF_ProducaoAutomatizada()
{
    if (F_ProducaoAutomatizada == this)
        F_ProducaoAutomatizada = nullptr;
}

}  // namespace kaldo::production

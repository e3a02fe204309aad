#include "session/f_erro.h"

#include "platform/exception.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kaldo::session {

TF_Erro *F_Erro = nullptr;

TF_Erro::TF_Erro(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Erro"));
    setModal(true);
    resize(479, 208);
    auto *layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    layout->addWidget(Memo1);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void TF_Erro::Translate(const std::exception &e)
{
    const auto *ke = dynamic_cast<const kaldo::Exception *>(&e);
    Memo1->setPlainText(ke ? ke->message() : QString::fromUtf8(e.what()));
    exec();
}

QString TF_Erro::messageText() const
{
    return Memo1->toPlainText();
}

}  // namespace kaldo::session

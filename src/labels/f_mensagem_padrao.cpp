#include "labels/f_mensagem_padrao.h"

#include "platform/settings.h"
#include "platform/sound.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kaldo::labels {

TF_MensagemPadrao::TF_MensagemPadrao(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("F_MensagemPadrao"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setModal(true);
    setFixedSize(710, 295);

    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    lblMsg = new QLabel(panel);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setAlignment(Qt::AlignCenter);
    lblMsg->setWordWrap(true);
    QFont font(QStringLiteral("Verdana"));
    font.setBold(true);
    lblMsg->setFont(font);
    QPalette pal = lblMsg->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    lblMsg->setPalette(pal);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->addWidget(lblMsg);

    btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnSim = new QPushButton(QStringLiteral("&Sim"), this);
    btnSim->setObjectName(QStringLiteral("btnSim"));
    btnNao = new QPushButton(QStringLiteral("&Não"), this);
    btnNao->setObjectName(QStringLiteral("btnNao"));
    connect(btnOk, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(btnSim, &QPushButton::clicked, this, [this] { done(QDialog::Accepted + 10); });   // Yes
    connect(btnNao, &QPushButton::clicked, this, [this] { done(QDialog::Accepted + 11); });   // No

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSim);
    buttons->addWidget(btnNao);
    buttons->addWidget(btnOk);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);

    PlayerErro = arquivoSomErro();
}

QString TF_MensagemPadrao::arquivoSomErro()
{
    return kaldo::platform::setting(QStringLiteral("ERROR_SOUND"),
                                    kaldo::platform::executableDir() + QStringLiteral("/Erro.wav"));
}

void TF_MensagemPadrao::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormShow();
}

void TF_MensagemPadrao::FormShow()
{
    if (!DisparaSomErro)
        return;
    try {
        if (!kaldo::platform::playSoundFile(PlayerErro))
            kaldo::platform::beep();
    } catch (...) {
    }
    QCoreApplication::processEvents();
}

void MostraMensagemPadrao(const QString &texto, int tamanhoFonte, bool disparaSomErro)
{
    TF_MensagemPadrao f;
    QFont font = f.lblMsg->font();
    font.setPointSize(tamanhoFonte > 0 ? tamanhoFonte : 9);
    f.lblMsg->setFont(font);
    f.lblMsg->setText(texto.trimmed());
    f.DisparaSomErro = disparaSomErro;
    f.btnSim->setVisible(false);
    f.btnNao->setVisible(false);
    f.btnOk->setVisible(true);
    f.exec();
}

}  // namespace kaldo::labels

// TF_MensagemPadrao: the standard message window through which every label
// worker message reaches the operator: modal, on top, centred, a large
// red text and "Ok"; with the error sound when asked.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace kaldo::labels {

class TF_MensagemPadrao : public QDialog {
    Q_OBJECT
public:
    explicit TF_MensagemPadrao(QWidget *parent = nullptr);

    // The error sound: this file when it exists, else the system beep. The
    // setting ERROR_SOUND names it; default Erro.wav beside the host program.
    static QString arquivoSomErro();

    QLabel *lblMsg = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnSim = nullptr;
    QPushButton *btnNao = nullptr;
    bool DisparaSomErro = false;
    QString PlayerErro;   // the sound file

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
};

// Shows texto (trimmed) modally with the given font size, playing the error
// sound first when disparaSomErro is set. Main thread only.
void MostraMensagemPadrao(const QString &texto, int tamanhoFonte, bool disparaSomErro);

}  // namespace kaldo::labels

// TF_Erro: the module's handler of unhandled exceptions. Shows the
// exception's message in a small modal dialog.
#pragma once

#include <QDialog>
#include <exception>

class QPlainTextEdit;

namespace kaldo::session {

class TF_Erro : public QDialog {
    Q_OBJECT
public:
    explicit TF_Erro(QWidget *parent = nullptr);
    // Shows the exception to the operator.
    void Translate(const std::exception &e);
    QString messageText() const;

private:
    QPlainTextEdit *Memo1 = nullptr;
};

extern TF_Erro *F_Erro;

}  // namespace kaldo::session

// TF_Erro: the module's single error dialog and its handler of unhandled
// exceptions. Translate asks the database for the user message of an
// exception's technical message and shows it; the operator can copy both
// texts to the clipboard. Failures of the on-line accounting checks
// ("CTB_ONLINE") list the recorded inconsistencies instead and clear them.
#pragma once

#include <QDialog>
#include <QString>
#include <exception>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace kaldo::dialogs {

class TF_Erro : public QDialog {
    Q_OBJECT
public:
    // The PL/SQL blocks of the accounting branch, as the accounting layer
    // expects them.
    static const QString kGravaInconsistencia;
    static const QString kZeraInconsistencia;
    static const QString kMensagemErroSql;

    explicit TF_Erro(QWidget *parent = nullptr);
    ~TF_Erro() override;

    // The handler of unhandled exceptions (main thread only). A failure of
    // the database while translating leaves the dialog unshown and reaches
    // the caller; a failure in the accounting branch reaches the caller
    // after the inconsistencies were cleared.
    void Translate(QObject *Sender, const std::exception &E);
    void Translate(const std::exception &E) { Translate(nullptr, E); }

    void SpeedButton1Click();
    void Copiarinformaestcnicas1Click();

    // The text that "Copiar informações técnicas" puts on the clipboard.
    QString informacoesTecnicas() const;

    QString sMensagemTecnica;

    QLabel *Image1 = nullptr;
    QLabel *Image2 = nullptr;
    QLabel *L_Titulo = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *SpeedButton1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Copiarinformaestcnicas1 = nullptr;
    QAction *Fechar1 = nullptr;

protected:
    // Shows the inconsistency window modally (a seam for tests that make
    // the showing fail).
    virtual void ExibirInconsistencias(QDialog &window);
    void showEvent(QShowEvent *event) override;

private:
    void TranslateContabil();
    void retranslate();
    void centerOnScreen();
};

extern TF_Erro *F_Erro;

// The message text of an exception: the module's own text, else what().
QString exceptionMessage(const std::exception &e);

}  // namespace kaldo::dialogs

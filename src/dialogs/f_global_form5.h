// The base windows of the module. TF_Global_Form5 is the common frame: a
// white tool panel at the top (upper strip, tool bar, bottom line) above
// the window's own client area. TF_Single_Form5 adds the exit button and
// its menu twin, and the keyboard handling every such window shares: Enter
// moves to the next control, in a data grid to the next column, and is left
// to multi-line texts.
#pragma once

#include <QDialog>
#include <QString>

class QAction;
class QFrame;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace kaldo::dialogs {

class TF_Global_Form5 : public QDialog {
    Q_OBJECT
public:
    explicit TF_Global_Form5(QWidget *parent = nullptr);

    QFrame *Panel_ToolBar = nullptr;
    QFrame *Panel_TopToolBar = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QFrame *Bevel_Panel = nullptr;
    // Where a window puts its own controls.
    QWidget *ClientArea = nullptr;
    QVBoxLayout *ClientLayout = nullptr;

    // A tool bar button (text under its icon) with its hint, placed before
    // the buttons already at the right end of the bar.
    QToolButton *addToolButton(const QString &objectName, const QIcon &icon);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QAction *rightEdge_ = nullptr;   // spacer before the right-hand buttons
    bool centred_ = false;
};

class TF_Single_Form5 : public TF_Global_Form5 {
    Q_OBJECT
public:
    explicit TF_Single_Form5(QWidget *parent = nullptr);
    ~TF_Single_Form5() override;

    QToolButton *B_Sair = nullptr;
    QAction *Sair1 = nullptr;

    void B_SairClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Re-applies the window's texts in the active language.
    virtual void retranslate();
};

// The two values shared by every window built on TF_Single_Form5: the name
// of the window shown last (cleared when it is destroyed) and whether such a
// window has been created.
QString nomeFormAtual();
bool formCriado();

}  // namespace kaldo::dialogs

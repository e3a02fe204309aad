// TF_Preview: the module's screen preview of a report. The caller hands it
// a report (Execute); the operator pages, zooms and prints, and Execute
// returns when the window closes.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QFrame;
class QGraphicsView;
class QLabel;
class QMenu;
class QPrinter;
class QScrollBar;
class QToolBar;
class QToolButton;

namespace kaldo::report {
class TReport;
}

namespace kaldo::dialogs {

// The report viewer: a print preview of a TReport, with the operations the
// preview window uses.
class TReportViewer : public QPrintPreviewWidget {
    Q_OBJECT
public:
    explicit TReportViewer(QWidget *parent = nullptr);
    ~TReportViewer() override;

    void setReport(report::TReport *report);
    report::TReport *report() const { return report_; }

    // Generates every page of the report now.
    void printToDevices();
    void firstPage();
    void priorPage();
    void nextPage();
    void lastPage();
    // Goes to a page; numbers outside the report go to its first or last.
    void gotoPage(int page);
    int absolutePageNo() const { return currentPage(); }
    QString statusText() const;
    void print();

    QScrollBar *verticalScrollBar() const;
    QScrollBar *horizontalScrollBar() const;
    // Scroll positions of a page's top and bottom (the page plus its dead
    // space filling the view), clamped to the scroll bar's range.
    int pageTopPosition(int page) const;
    int pageBottomPosition(int page) const;

    // Space around the page in the view, pixels.
    static constexpr int kDeadSpace = 30;

signals:
    void pageChanged(int page);
    void statusChanged(const QString &text);

private:
    void checkPage();
    QRectF pageRectInView(int page) const;

    report::TReport *report_ = nullptr;
    QGraphicsView *view_ = nullptr;
    int lastPage_ = 0;
};

// A numeric edit: a floating-point value shown with a fixed number of
// decimals and the thousands separator; empty or non-numeric text reads 0.
class TNumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumEdit(QWidget *parent = nullptr);
    double value() const;
    void setValue(double value);
    int decimals() const { return decimals_; }

protected:
    bool event(QEvent *event) override;

private:
    int decimals_ = 0;
};

struct ZoomSetting {
    QPrintPreviewWidget::ZoomMode mode;
    int percent;   // with CustomZoom
    friend bool operator==(const ZoomSetting &, const ZoomSetting &) = default;
};
// The zoom of a zoom-list text (in any of the window's languages); nothing
// for an unknown text.
std::optional<ZoomSetting> zoomForText(const QString &text);

class TF_Preview : public QDialog {
    Q_OBJECT
public:
    explicit TF_Preview(QWidget *parent = nullptr);
    ~TF_Preview() override;

    // Shows the report modally; returns when the window closes.
    void Execute(report::TReport *report);

    TReportViewer *ppViewer1 = nullptr;
    QFrame *Panel1 = nullptr;
    QLabel *L_Status = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QToolButton *B_Sair = nullptr;
    QToolButton *B_Imprime = nullptr;
    QLabel *L_Paginacao = nullptr;
    QToolButton *SpeedButton3 = nullptr;
    QToolButton *SpeedButton4 = nullptr;
    QToolButton *SpeedButton5 = nullptr;
    QToolButton *SpeedButton6 = nullptr;
    TNumEdit *NumEdit1 = nullptr;
    QLabel *L_Zoom = nullptr;
    QComboBox *AdrockComboBox1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Imprime1 = nullptr;
    QAction *IrParaPagina1 = nullptr;
    QAction *Zoom1 = nullptr;
    QAction *Sair1 = nullptr;

    bool Executed = false;

    void FormShow();
    void AdrockComboBox1Change();
    void NumEdit1Enter();
    void NumEdit1Exit();
    // The page field's keys; true when the key was used.
    bool NumEdit1KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void B_ImprimeClick();
    void B_SairClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void retranslate();
};

}  // namespace kaldo::dialogs
